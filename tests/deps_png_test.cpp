// The skin decoder's dependencies link and work on every target: libpng reading from memory
// through a custom read function (as the editor does with resource data), zlib underneath.
#include <gtest/gtest.h>

#include <png.h>
#include <zlib.h>

#include <cstring>
#include <vector>

namespace {

// 2 x 2 RGBA: red, half-transparent green / blue, transparent white.
const unsigned char kTinyPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00, 0x00, 0x72, 0xb6, 0x0d, 0x24, 0x00, 0x00, 0x00,
    0x15, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x08, 0x1b, 0x18, 0x80, 0x34,
    0x08, 0x30, 0x00, 0x00, 0x43, 0xd3, 0x08, 0x79, 0xc9, 0x15, 0x1c, 0x0f, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45,
    0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// A read cursor over bytes the caller owns; pos counts the bytes already handed out and stays at
// or below size.
struct Reader {
    const unsigned char* data;
    size_t size;
    size_t pos;
};

// libpng cannot take a short read, so this either copies exactly count bytes or leaves through
// png_error, which jumps to the setjmp in Decode and never reaches the memcpy.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t count)
{
    auto* r = static_cast<Reader*>(png_get_io_ptr(png));
    if (r->pos + count > r->size)
        png_error(png, "read past the image data");
    std::memcpy(out, r->data + r->pos, count);
    r->pos += count;
}

// Decodes to 8-bit RGBA; false on any error (libpng reports errors through longjmp).
bool Decode(const unsigned char* data, size_t size, std::vector<unsigned char>& rgba, png_uint_32& w, png_uint_32& h)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    Reader reader{data, size, 0};
    std::vector<png_bytep> rows;
    // An error in a libpng call below returns here with a nonzero result. reader and rows are
    // declared above, so the jump skips no construction and the plain return destroys them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, &reader, ReadFromMemory);
    png_read_info(png, info);
    w = png_get_image_width(png, info);
    h = png_get_image_height(png, info);
    // These four calls bring palette, grey, 16-bit and alpha-less images to 4 bytes a pixel, the
    // layout the row pointers below count on; they must precede png_read_update_info to take
    // effect.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    png_read_update_info(png, info);
    rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    rows.resize(h);
    for (png_uint_32 y = 0; y < h; ++y)
        rows[y] = rgba.data() + static_cast<size_t>(y) * w * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

TEST(Dependencies, PngDecodesFromMemory)
{
    std::vector<unsigned char> rgba;
    png_uint_32 w = 0, h = 0;
    ASSERT_TRUE(Decode(kTinyPng, sizeof(kTinyPng), rgba, w, h));
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 2u);
    const std::vector<unsigned char> expected = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255, 255, 255, 255, 0};
    EXPECT_EQ(rgba, expected);
}

TEST(Dependencies, TruncatedPngIsRefused)
{
    std::vector<unsigned char> rgba;
    png_uint_32 w = 0, h = 0;
    // The signature and the IHDR chunk fill 8 + 25 = 33 bytes and the next chunk header needs 8
    // more, so 41 bytes are wanted and 40 are there: the read function raises the error.
    EXPECT_FALSE(Decode(kTinyPng, 40, rgba, w, h));
}

TEST(Dependencies, ZlibChecksums)
{
    const unsigned char text[] = "Quendrix";
    // A length of 8 leaves out the terminating zero; 0 and 1 are the start values of the two
    // checksums.
    EXPECT_EQ(crc32(0L, text, 8), 0x351571f2UL);
    EXPECT_EQ(adler32(1L, text, 8), 0x0e770351UL);
}

} // namespace
