// png_reference IN.pnm OUT.png: the same pixels as a binary PNM (P5 or P6, maxval 255 or 65535)
// written through libpng with its default settings (zlib level 6, adaptive filters), for the size
// comparison of scripts/bench-wrenscan.sh. With --fast LEVEL, wrenscan's encoder at that level.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/image_writer.h"

namespace {

bool ReadToken(std::FILE* in, std::string* token) {
    token->clear();
    int c;
    while ((c = std::fgetc(in)) != EOF) {
        if (c == '#') {
            while ((c = std::fgetc(in)) != EOF && c != '\n') {
            }
            continue;
        }
        if (c == ' ' || c == '\n' || c == '\r' || c == '\t') {
            if (!token->empty())
                return true;
            continue;
        }
        *token += static_cast<char>(c);
    }
    return !token->empty();
}

}  // namespace

int main(int argc, char** argv) {
    // --fast LEVEL: wrenscan's own encoder at that level instead (for choosing the level).
    int fastLevel = -2;
    if (argc == 5 && std::strcmp(argv[1], "--fast") == 0) {
        fastLevel = std::atoi(argv[2]);
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: png_reference [--fast LEVEL] IN.pnm OUT.png\n");
        return 2;
    }
    std::FILE* in = std::fopen(argv[1], "rb");
    if (!in) {
        std::perror(argv[1]);
        return 1;
    }
    std::string magic, w, h, maxval;
    if (!ReadToken(in, &magic) || (magic != "P5" && magic != "P6") || !ReadToken(in, &w) ||
        !ReadToken(in, &h) || !ReadToken(in, &maxval)) {
        std::fprintf(stderr, "%s: not a binary grey or colour PNM\n", argv[1]);
        return 1;
    }
    wren::imaging::PageLayout layout;
    layout.width = static_cast<uint32_t>(std::stoul(w));
    layout.height = static_cast<uint32_t>(std::stoul(h));
    layout.channels = magic == "P6" ? 3 : 1;
    layout.bitsPerSample = std::stoul(maxval) > 255 ? 16 : 8;
    std::FILE* out = std::fopen(argv[2], "wb");
    if (!out) {
        std::perror(argv[2]);
        return 1;
    }
    wren::imaging::WriterOptions options;
    options.pngFast = fastLevel != -2;
    options.pngCompressionLevel = options.pngFast ? fastLevel : -1;
    try {
        auto writer = wren::imaging::CreateWriter(wren::imaging::FileFormat::Png, out, options);
        writer->BeginPage(layout);
        std::vector<uint8_t> line(wren::imaging::BytesPerLine(layout));
        for (uint32_t y = 0; y < layout.height; ++y) {
            if (std::fread(line.data(), 1, line.size(), in) != line.size()) {
                std::fprintf(stderr, "%s: short image data\n", argv[1]);
                return 1;
            }
            if (layout.bitsPerSample == 16)  // PNM is big-endian; the writer takes host order
                for (size_t b = 0; b + 1 < line.size(); b += 2) std::swap(line[b], line[b + 1]);
            writer->WriteLines(line.data(), 1);
        }
        writer->Finish();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "png_reference: %s\n", e.what());
        return 1;
    }
    std::fclose(in);
    return std::fclose(out) == 0 ? 0 : 1;
}
