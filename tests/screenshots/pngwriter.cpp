/*
 * Turns a buffer of RGB pixels into the bytes of a PNG file. EncodePng filters the rows one by
 * one, compresses them together as a single zlib stream, then has Chunk frame the header, the data
 * and the end marker in that order. No state is kept between calls.
 */
#include "tests/screenshots/pngwriter.h"

#include <zlib.h>

#include <cstdint>
#include <cstdlib>

namespace pictures {

namespace {

void PutU32(std::string& out, uint32_t v)
{
    out.push_back(char(v >> 24));
    out.push_back(char(v >> 16));
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}

// The length counts the data alone, while the CRC also covers the four type letters; an empty
// chunk thus takes 12 bytes.
void Chunk(std::string& out, const char* type, const std::string& data)
{
    PutU32(out, (uint32_t)data.size());
    std::string body = std::string(type, 4) + data;
    out += body;
    PutU32(out, (uint32_t)crc32(0, reinterpret_cast<const Bytef*>(body.data()), (uInt)body.size()));
}

// Picks the neighbour nearest to a + b - c: for 10, 20, 12 that is 18, so b wins. Ties go to a,
// then b, an order decoders share.
unsigned char Paeth(int a, int b, int c)
{
    int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    return (unsigned char)(pa <= pb && pa <= pc ? a : pb <= pc ? b : c);
}

} // namespace

std::string EncodePng(const std::vector<unsigned char>& rgb, int width, int height)
{
    // Widened before multiplying, so that large sizes do not overflow int.
    if (width <= 0 || height <= 0 || rgb.size() != size_t(width) * size_t(height) * 3)
        return std::string();
    const size_t stride = size_t(width) * 3;
    // Each row with the filter that leaves the smallest sum of magnitudes, the usual heuristic: flat dialog
    // areas become runs of zeros, which compress to almost nothing.
    std::vector<unsigned char> filtered;
    filtered.reserve((stride + 1) * height);
    std::vector<unsigned char> candidate(stride), best(stride);
    for (int y = 0; y < height; y++) {
        const unsigned char* row = &rgb[y * stride];
        const unsigned char* up = y > 0 ? &rgb[(y - 1) * stride] : nullptr;
        long bestsum = -1;
        unsigned char bestfilter = 0;
        for (unsigned char f = 0; f <= 4; f++) {
            long sum = 0;
            for (size_t i = 0; i < stride; i++) {
                // Three bytes back is the same colour of the previous pixel; neighbours outside
                // the picture count as 0.
                int a = i >= 3 ? row[i - 3] : 0, b = up ? up[i] : 0, c = (up && i >= 3) ? up[i - 3] : 0;
                int predict = f == 0 ? 0 : f == 1 ? a : f == 2 ? b : f == 3 ? (a + b) / 2 : Paeth(a, b, c);
                // Wraps modulo 256: 5 - 10 is stored as 251 and weighs 5 in the sum.
                candidate[i] = (unsigned char)(row[i] - predict);
                sum += candidate[i] < 128 ? candidate[i] : 256 - candidate[i];
            }
            if (bestsum < 0 || sum < bestsum) {
                bestsum = sum;
                bestfilter = f;
                best.swap(candidate);
            }
        }
        filtered.push_back(bestfilter);
        filtered.insert(filtered.end(), best.begin(), best.end());
    }
    uLongf packedsize = compressBound((uLong)filtered.size());
    std::string packed(packedsize, '\0');
    if (compress2(reinterpret_cast<Bytef*>(&packed[0]), &packedsize, filtered.data(), (uLong)filtered.size(), 9) !=
        Z_OK)
        return std::string();
    packed.resize(packedsize);

    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    PutU32(header, (uint32_t)width);
    PutU32(header, (uint32_t)height);
    // The explicit length keeps the zero bytes, at which a plain literal would end.
    header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, adaptive filters, no interlace
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", packed);
    Chunk(png, "IEND", std::string());
    return png;
}

} // namespace pictures
