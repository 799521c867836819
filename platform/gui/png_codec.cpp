// PNG decoding and encoding through libpng. libpng reports errors by longjmp, so every call into it
// sits in a small function holding only plain pointers; C++ objects live outside those frames.
#include "platform/gui/png_codec.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace qx::gui {
namespace {

// Converts between PNG byte streams and 8-bit RGBA images held in memory, and writes an image to
// disk. Decoding checks the signature, reads the header, sizes the output and only then reads rows
// straight into it; encoding appends libpng's output to a vector. ReadState and WriteState are
// handed to libpng as context, so the callbacks find their buffer there. A libpng error jumps back
// to the setjmp of the helper then running, which returns 1 so its caller can clean up.
struct ReadState {
    const uint8_t* data;
    size_t size;
    size_t pos;
    char message[160];
};

void OnError(png_structp png, png_const_charp msg)
{
    auto* state = static_cast<ReadState*>(png_get_error_ptr(png));
    // Copied before the jump so that DecodePng can quote it; longer messages are cut to fit.
    if (state) std::snprintf(state->message, sizeof state->message, "%s", msg ? msg : "PNG error");
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep out, png_size_t count)
{
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    // pos never exceeds size, so the subtraction cannot wrap; png_error does not return, so the
    // copy below is reached only when enough bytes remain.
    if (count > state->size - state->pos) png_error(png, "truncated PNG data");
    std::memcpy(out, state->data + state->pos, count);
    state->pos += count;
}

// Reads the header and sets the RGBA transforms; 0 on success.
int ReadHeader(png_structp png, png_infop info, png_uint_32* w, png_uint_32* h)
{
    if (setjmp(png_jmpbuf(png))) return 1;
    // DecodePng has already checked the 8 signature bytes and starts pos after them.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    int depth = 0, colourType = 0;
    png_get_IHDR(png, info, w, h, &depth, &colourType, nullptr, nullptr, nullptr);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    // A tRNS chunk becomes alpha through png_set_expand, so opaque filler is added only to images
    // with neither.
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Rows must be exactly four bytes a pixel, 40 for a width of 10, because libpng will write
    // them straight into the RgbaImage.
    return png_get_rowbytes(png, info) == static_cast<size_t>(*w) * 4 ? 0 : 2;
}

int ReadRows(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) return 1;
    png_read_image(png, rows);
    // Reads on to the end of the stream, so data cut off after the last row fails too.
    png_read_end(png, info);
    return 0;
}

struct WriteState {
    std::vector<uint8_t>* out;
    char message[160];
};

void WriteBytes(png_structp png, png_bytep data, png_size_t count)
{
    auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
    state->out->insert(state->out->end(), data, data + count);
}

// Passed because a null flush callback would select libpng's default, which treats the io pointer
// as a FILE.
void FlushNothing(png_structp) {}

int WriteAll(png_structp png, png_infop info, int w, int h, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) return 1;
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return 0;
}

} // namespace

bool DecodePng(const uint8_t* data, size_t size, RgbaImage& out, std::string& error, PngHeader* header)
{
    if (header) *header = PngHeader{};
    if (!data || size < 8 || png_sig_cmp(data, 0, 8) != 0) {
        error = "not a PNG image";
        return false;
    }
    ReadState state{data, size, 8, {}};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        error = "out of memory";
        return false;
    }
    png_set_read_fn(png, &state, ReadBytes);
    // Refuse absurd sizes before libpng allocates anything for them.
    png_set_user_limits(png, kMaxPngWidth, kMaxPngHeight);
    png_uint_32 w = 0, h = 0;
    const int headerResult = ReadHeader(png, info, &w, &h);
    bool ok = false;
    if (headerResult == 1) {
        const bool tooLarge = std::strstr(state.message, "IHDR") != nullptr;
        error = std::string(tooLarge ? "refused PNG header (" : "unreadable PNG header (") + state.message + ")";
        if (tooLarge)
            error += "; the largest accepted image is " + std::to_string(kMaxPngWidth) + " x " +
                     std::to_string(kMaxPngHeight);
    } else if (headerResult == 2) {
        error = "unsupported PNG pixel layout";
    } else {
        // Filled before the rows are read, so the caller learns the size even when the pixel data
        // is corrupt.
        if (header) *header = PngHeader{true, static_cast<int>(w), static_cast<int>(h)};
        out.resize(static_cast<int>(w), static_cast<int>(h));
        std::vector<png_bytep> rows(h);
        // These point into out's storage, so out must not be resized until ReadRows is done.
        for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.pixel(0, static_cast<int>(y));
        if (ReadRows(png, info, rows.data()) != 0) {
            error = std::string("corrupt or truncated PNG (") + state.message + ")";
            // Discards rows decoded before the error; an earlier failure leaves out untouched.
            out = RgbaImage();
        } else {
            ok = true;
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

bool EncodePng(const RgbaImage& image, std::vector<uint8_t>& out, std::string& error)
{
    out.clear();
    if (image.empty()) {
        error = "empty image";
        return false;
    }
    WriteState state{&out, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, nullptr, OnWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        error = "out of memory";
        return false;
    }
    png_set_write_fn(png, &state, WriteBytes, FlushNothing);
    std::vector<png_bytep> rows(image.height());
    for (int y = 0; y < image.height(); ++y) rows[y] = const_cast<png_bytep>(image.pixel(0, y));
    const bool ok = WriteAll(png, info, image.width(), image.height(), rows.data()) == 0;
    png_destroy_write_struct(&png, &info);
    if (!ok) error = "PNG encoding failed";
    return ok;
}

bool WritePngFile(const RgbaImage& image, const std::string& path, std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!EncodePng(image, bytes, error)) return false;
    const std::string temp = path + ".tmp";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        error = "cannot write " + temp;
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The close comes first in the test so that it happens even after a short write, and its
    // failure counts because buffered bytes may be flushed only then.
    if (std::fclose(f) != 0 || !written) {
        std::remove(temp.c_str());
        error = "cannot write " + temp;
        return false;
    }
    // On Windows rename fails when the target exists; a missing file here is no error.
    std::remove(path.c_str());
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temp;
        return false;
    }
    return true;
}

} // namespace qx::gui
