// Contact sheets of editor screenshots and PNG files of pictures.
#include "tests/support/contact_sheet.h"

#include <algorithm>
#include <fstream>

#include "platform/gui/draw_context.h"
#include "platform/gui/png_codec.h"

namespace qx::test {
namespace {

using qx::gui::RgbaImage;

// A box-filtered copy at a third of the size.
RgbaImage Thumbnail(const RgbaImage& image)
{
    // Integer division drops up to two leftover columns and rows, which keeps the 3 x 3 reads
    // below inside the picture: a width of 911 gives 303 columns, and the last one reads x = 906
    // to 908.
    RgbaImage out(image.width() / 3, image.height() / 3, qx::gui::kBlackCColor);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            int sum[3] = {};
            for (int dy = 0; dy < 3; ++dy)
                for (int dx = 0; dx < 3; ++dx) {
                    const uint8_t* p = image.pixel(3 * x + dx, 3 * y + dy);
                    for (int c = 0; c < 3; ++c)
                        sum[c] += p[c];
                }
            uint8_t* q = out.pixel(x, y);
            // Nine bytes add up to at most 2295, so the mean fits a byte again. Alpha is not
            // averaged: the thumbnail is opaque whatever the source held.
            for (int c = 0; c < 3; ++c)
                q[c] = static_cast<uint8_t>(sum[c] / 9);
            q[3] = 255;
        }
    return out;
}

} // namespace

RgbaImage ContactSheet(const std::vector<std::pair<std::string, RgbaImage>>& pictures)
{
    int widest = 0, tallest = 0;
    for (const auto& [name, picture] : pictures) {
        widest = std::max(widest, picture.width());
        tallest = std::max(tallest, picture.height());
    }
    // The widest and tallest pictures set one cell size for all. The 8 is a margin of 4 on either
    // side; the 22 is 4 above, a gap of 2, a caption of 14 and 2 below. Pictures of 911 x 567 get
    // cells of 311 x 211.
    const int columns = 4, cellW = widest / 3 + 8, cellH = tallest / 3 + 22;
    // Rounds up, so five pictures take two rows. An empty list gives 0, which the next line raises
    // to one blank row.
    const int rows = static_cast<int>((pictures.size() + columns - 1) / columns);
    RgbaImage sheet(columns * cellW, std::max(rows, 1) * cellH, qx::gui::CColor{20, 22, 28, 255});
    qx::gui::CDrawContext context(sheet);
    for (size_t k = 0; k < pictures.size(); ++k) {
        const int x0 = static_cast<int>(k % columns) * cellW + 4;
        const int y0 = static_cast<int>(k / columns) * cellH + 4;
        const RgbaImage t = Thumbnail(pictures[k].second);
        for (int y = 0; y < t.height(); ++y)
            for (int x = 0; x < t.width(); ++x) {
                const uint8_t* p = t.pixel(x, y);
                std::copy(p, p + 4, sheet.pixel(x0 + x, y0 + y));
            }
        context.setFont(qx::gui::CFontDesc{11});
        context.setFontColor(qx::gui::kWhiteCColor);
        context.drawString(pictures[k].first,
                           qx::gui::CRect(x0, y0 + t.height() + 2, x0 + cellW - 8, y0 + t.height() + 16), false,
                           qx::gui::kLeftText);
    }
    return sheet;
}

bool WritePngFile(const RgbaImage& image, const std::filesystem::path& path)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // Encoding comes before the file is opened, so a failure here leaves an existing file at the
    // path untouched.
    if (!qx::gui::EncodePng(image, bytes, error))
        return false;
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A file that could not be opened leaves the stream failed, and the result is false as well.
    return static_cast<bool>(file);
}

} // namespace qx::test
