/*
 * Turns command-line words into a ScanRequest in two stages. ParseScanOption handles one option
 * per call and notes which settings were given explicitly; CompleteScanRequest runs after the last
 * option, fills in what depends on several of them and refuses combinations that cannot work. The
 * two file name functions are used later, during the scan, and BatchFileName counts on a pattern
 * that CompleteScanRequest has accepted.
 */
#include "tools/wrenscan/scan_request.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace wren::scantool {
namespace {

// The lambda takes unsigned char because tolower is undefined for negative values, which a plain
// char above 127 may become.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Requires a digit first, since strtoul would also take leading spaces and a sign and turn "-1"
// into a huge number. Trailing text such as "12x" is refused, and *value changes only on success.
bool ParseUnsigned(const std::string& text, unsigned max, unsigned* value) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text.c_str(), &end, 10);
    if (*end != 0 || v > max)
        return false;
    *value = static_cast<unsigned>(v);
    return true;
}

// strtod also reads "inf" and "nan", so the finite test is needed besides the range. Text after
// the number, as in "12mm", is refused.
bool ParseMillimetres(const std::string& text, double* value) {
    if (text.empty())
        return false;
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (*end != 0 || !std::isfinite(v) || v < 0 || v > 100000)
        return false;
    *value = v;
    return true;
}

// Counts the %d conversions of a batch pattern; -1 for anything else after a '%'.
int CountConversions(const std::string& pattern) {
    // "p%03d.png" gives 1, and "100%%d" gives 0 because the doubled percent sign uses up both
    // characters and leaves a plain d.
    int count = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        if (++i >= pattern.size())
            return -1;
        if (pattern[i] == '%')
            continue;
        // At most two digits are accepted, which limits the padding in BatchFileName to a width of
        // 99. "%123d" stops at the 3, which is not a d, and returns -1.
        size_t digits = 0;
        while (i < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[i])) &&
               digits < 2) {
            ++i;
            ++digits;
        }
        if (i >= pattern.size() || pattern[i] != 'd')
            return -1;
        ++count;
    }
    return count;
}

}  // namespace

const char kScanUsage[] =
    "       wrenscan -d DEVICE [scan options] [-o FILE]\n"
    "\n"
    "Scan options:\n"
    "      --resolution=DPI      scan resolution (default 300; with --preview the profile's\n"
    "                            lowest preview resolution)\n"
    "      --mode=MODE           Color, Gray or Lineart (default Color)\n"
    "      --depth=BITS          1, 8 or 16 bits per sample (1 is line art; default 8)\n"
    "  -l X  -t Y                top-left corner of the scan window, mm\n"
    "  -x WIDTH  -y HEIGHT       size of the scan window, mm (default: the whole scan area)\n"
    "      --source=SOURCE       Flatbed, ADF, \"ADF Duplex\", Transparency or Negative\n"
    "      --preview             a quick low-resolution scan\n"
    "      --format=FORMAT       png, tiff, jpeg, pnm or pdf (default: from the file name, else "
    "pnm)\n"
    "  -o, --output-file=FILE    where the image goes (default: standard output); a feeder job\n"
    "                            to tiff or pdf puts every page into it\n"
    "      --batch[=PATTERN]     one file per page, named by PATTERN (a %d is the page number;\n"
    "                            default: the output file's name with -%d, else out%d.pnm)\n"
    "      --batch-count=N       stop after N pages\n"
    "  -p, --progress            show progress on standard error\n"
    "      --infrared            also scan the infrared channel, into FILE-ir.EXT\n"
    "      --six-colour          six-colour scan where the device offers it\n"
    "      --demoire             scan at a higher resolution for descreening\n"
    "      --trace=FILE          write the driver's log to FILE for this run\n";

// False has two meanings: with *error untouched the word is not a scan option, with *error set the
// option was recognised but its value was missing or bad.
bool ParseScanOption(const std::vector<std::string>& args, size_t* index, ScanRequest* r,
                     std::string* error) {
    // A reference, so that taking a separate value moves the caller's index. On return it stands
    // on the last word used, not on the one after it.
    size_t& i = *index;
    const std::string& arg = args[i];
    // "--name=value", "--name value", "-x value" and "-xvalue".
    auto matches = [&](const char* shortName, const char* longName) {
        if (shortName && (arg == shortName || (arg.rfind(shortName, 0) == 0 && arg.size() > 2)))
            return true;
        // The name must match whole or be followed by "=", so "--model" is not taken for "--mode".
        const std::string name = longName;
        return arg == name || arg.rfind(name + "=", 0) == 0;
    };
    // "--depth=8" yields "8" and "-oscan.png" yields "scan.png". Otherwise the next word is taken
    // whatever it looks like, so "-o -p" names a file "-p".
    auto value = [&](const char* shortName, const char* longName, std::string* out) {
        const std::string name = longName;
        if (arg.rfind(name + "=", 0) == 0) {
            *out = arg.substr(name.size() + 1);
            return true;
        }
        if (shortName && arg != shortName && arg.rfind(shortName, 0) == 0) {
            *out = arg.substr(2);
            return true;
        }
        if (i + 1 >= args.size()) {
            *error = "option " + arg + " needs a value";
            return false;
        }
        *out = args[++i];
        return true;
    };
    std::string text;
    if (matches(nullptr, "--resolution")) {
        unsigned dpi = 0;
        if (!value(nullptr, "--resolution", &text))
            return false;
        if (!ParseUnsigned(text, 65535, &dpi) || dpi == 0) {
            *error = "the resolution must be a number of dpi from 1 to 65535, not '" + text + "'";
            return false;
        }
        r->resolution = dpi;
        return true;
    }
    if (matches(nullptr, "--mode")) {
        if (!value(nullptr, "--mode", &text))
            return false;
        const std::string mode = Lower(text);
        if (mode == "color" || mode == "colour")
            r->mode = ScanMode::Color;
        else if (mode == "gray" || mode == "grey")
            r->mode = ScanMode::Gray;
        else if (mode == "lineart" || mode == "line art")
            r->mode = ScanMode::Lineart;
        else {
            *error = "unknown mode '" + text + "' (Color, Gray or Lineart)";
            return false;
        }
        // Lets CompleteScanRequest tell a colour mode that was asked for from the default one,
        // which --depth 1 may replace.
        r->modeGiven = true;
        return true;
    }
    if (matches(nullptr, "--depth")) {
        if (!value(nullptr, "--depth", &text))
            return false;
        unsigned depth = 0;
        if (!ParseUnsigned(text, 16, &depth) || (depth != 1 && depth != 8 && depth != 16)) {
            *error = "the depth must be 1, 8 or 16, not '" + text + "'";
            return false;
        }
        r->depth = depth;
        // Likewise separates an explicit depth, which conflicts with line art unless it is 1, from
        // the default that line art silently replaces.
        r->depthGiven = true;
        return true;
    }
    struct Edge {
        const char* shortName;
        // Points into the request, so one loop can serve all four window options.
        std::optional<double>* field;
        const char* what;
    };
    for (const Edge& e : {Edge{"-l", &r->left, "left edge"}, Edge{"-t", &r->top, "top edge"},
                          Edge{"-x", &r->width, "width"}, Edge{"-y", &r->height, "height"}}) {
        // The joined form needs a digit or a point after the letter, as in "-x210" or "-x.5".
        // Other words starting with the same letter are left for the later tests.
        if (arg == e.shortName ||
            (arg.rfind(e.shortName, 0) == 0 && arg.size() > 2 &&
             (std::isdigit(static_cast<unsigned char>(arg[2])) || arg[2] == '.'))) {
            // These options have no long name. The placeholder cannot match, since the word is
            // already known to start with a single dash and a letter.
            if (!value(e.shortName, "--no-long-form", &text))
                return false;
            double mm = 0;
            if (!ParseMillimetres(text, &mm)) {
                *error = std::string("the ") + e.what + " must be a number of millimetres, not '" +
                         text + "'";
                return false;
            }
            *e.field = mm;
            return true;
        }
    }
    if (matches(nullptr, "--source")) {
        if (!value(nullptr, "--source", &text))
            return false;
        const std::string source = Lower(text);
        if (source == "flatbed")
            r->source = ScanSource::Flatbed;
        else if (source == "adf")
            r->source = ScanSource::ADF;
        else if (source == "adf duplex")
            r->source = ScanSource::ADFDuplex;
        else if (source == "transparency")
            r->source = ScanSource::Transparency;
        else if (source == "negative")
            r->source = ScanSource::Negative;
        else {
            *error = "unknown source '" + text +
                     "' (Flatbed, ADF, \"ADF Duplex\", Transparency or Negative)";
            return false;
        }
        return true;
    }
    if (arg == "--preview") {
        r->preview = true;
        return true;
    }
    if (matches(nullptr, "--format")) {
        if (!value(nullptr, "--format", &text))
            return false;
        auto format = imaging::ParseFormat(text);
        if (!format) {
            *error = "unknown format '" + text + "' (png, tiff, jpeg, pnm or pdf)";
            return false;
        }
        r->format = *format;
        r->formatGiven = true;
        return true;
    }
    if (matches("-o", "--output-file")) {
        if (!value("-o", "--output-file", &text))
            return false;
        if (text.empty()) {
            *error = "the output file name is empty";
            return false;
        }
        r->outputFile = text;
        return true;
    }
    if (arg == "--batch" || arg.rfind("--batch=", 0) == 0) {
        r->batch = true;
        // "--batch=" is 8 characters long, so only a longer word carries a pattern. A pattern must
        // be joined with "=": the word after a bare --batch is read as an option of its own.
        if (arg.size() > 8) {
            r->batchPattern = arg.substr(8);
            if (r->batchPattern.empty()) {
                *error = "the batch pattern is empty";
                return false;
            }
        }
        return true;
    }
    if (matches(nullptr, "--batch-count")) {
        if (!value(nullptr, "--batch-count", &text))
            return false;
        unsigned count = 0;
        if (!ParseUnsigned(text, 100000, &count) || count == 0) {
            *error = "the batch count must be a number of pages, not '" + text + "'";
            return false;
        }
        r->batchCount = count;
        // A count implies one file per page, so --batch-count works without --batch.
        r->batch = true;
        return true;
    }
    if (arg == "-p" || arg == "--progress") {
        r->progress = true;
        return true;
    }
    if (arg == "--infrared") {
        r->infrared = true;
        return true;
    }
    if (arg == "--six-colour" || arg == "--six-color") {
        r->sixColour = true;
        return true;
    }
    if (arg == "--demoire") {
        r->demoire = true;
        return true;
    }
    if (matches(nullptr, "--trace")) {
        if (!value(nullptr, "--trace", &text))
            return false;
        if (text.empty()) {
            *error = "the trace file name is empty";
            return false;
        }
        r->traceFile = text;
        return true;
    }
    return false;
}

// The order of the steps matters: mode and depth are settled before the JPEG test reads the depth,
// and the batch pattern exists before the format is taken from its extension.
bool CompleteScanRequest(ScanRequest* r, std::string* error) {
    // Mode and depth: line art is one bit, and one bit is line art.
    if (r->depth == 1) {
        // Only an explicit other mode is a contradiction; --depth 1 alone turns the default colour
        // mode into line art.
        if (r->modeGiven && r->mode != ScanMode::Lineart) {
            *error = "--depth 1 is line art: use --mode Lineart";
            return false;
        }
        r->mode = ScanMode::Lineart;
    } else if (r->mode == ScanMode::Lineart) {
        if (r->depthGiven) {
            *error = "line art is 1 bit per pixel, not " + std::to_string(r->depth);
            return false;
        }
        r->depth = 1;
    }
    if (r->sixColour && r->infrared) {
        *error = "--six-colour and --infrared cannot be combined";
        return false;
    }
    // Only a given size can be empty; a missing one means the whole scan area. Negative sizes were
    // already refused during parsing.
    if ((r->width && *r->width == 0) || (r->height && *r->height == 0)) {
        *error = "the scan window is empty";
        return false;
    }

    // The batch pattern: given, or made from the output file's name.
    if (r->batch) {
        if (r->batchPattern.empty()) {
            if (!r->outputFile.empty()) {
                const std::filesystem::path out(r->outputFile);
                std::string stem = (out.parent_path() / out.stem()).string();
                std::string escaped;
                // Percent signs in the file's own name are doubled so they are not read as
                // conversions: "scans/50%.png" becomes "scans/50%%-%d.png", and page 2 is written
                // to "scans/50%-2.png".
                for (char c : stem) escaped += c == '%' ? std::string("%%") : std::string(1, c);
                r->batchPattern = escaped + "-%d" + out.extension().string();
            } else {
                // With neither a file name nor a format the pattern gets the PNM extension, and
                // the format is then derived from that name below like any other.
                const char* extension =
                    imaging::FormatExtension(r->formatGiven ? r->format : imaging::FileFormat::Pnm);
                r->batchPattern = std::string("out%d") + extension;
            }
        }
        // With no %d each page would get the same name and replace the one before. The check also
        // covers generated patterns, and BatchFileName relies on it.
        if (CountConversions(r->batchPattern) != 1) {
            *error = "the batch pattern '" + r->batchPattern +
                     "' needs exactly one %d for the page number (%% for a percent sign)";
            return false;
        }
    }

    // The format: given, else from the name of the file (or of the batch's files).
    if (!r->formatGiven) {
        // The pattern can stand in for a file name here because only its extension matters. With
        // no name at all, the format keeps the value it already had.
        const std::string& name = r->batch ? r->batchPattern : r->outputFile;
        if (!name.empty()) {
            auto format = imaging::FormatFromPath(name);
            if (!format) {
                *error = "cannot tell the format from '" + name + "': give --format";
                return false;
            }
            r->format = *format;
        }
    }
    // Line art has depth 1 by now even if only the mode was given, so this one comparison refuses
    // it along with 16 bits.
    if (r->format == imaging::FileFormat::Jpeg && r->depth != 8) {
        *error = "JPEG holds 8-bit grey or colour only: use png, tiff, pnm or pdf for " +
                 std::string(r->depth == 1 ? "line art" : "16 bits");
        return false;
    }
    if (!r->batch && r->outputFile.empty()) {
        if (r->format == imaging::FileFormat::Tiff) {
            *error = "tiff needs a file to write to (-o FILE)";
            return false;
        }
        // The companion's name is derived from the output file's, so standard output leaves
        // nothing to build it from.
        if (r->infrared) {
            *error = "--infrared writes a second file: give -o FILE";
            return false;
        }
    }
    return true;
}

// Expects a checked pattern. For "p%03d.png" and page 7 the flag is zero, the width is 3, and "7"
// grows to "007", giving "p007.png".
std::string BatchFileName(const std::string& pattern, unsigned page) {
    std::string name;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 >= pattern.size()) {
            name += pattern[i];
            continue;
        }
        ++i;
        if (pattern[i] == '%') {
            name += '%';
            continue;
        }
        size_t width = 0;
        bool zero = false;
        if (pattern[i] == '0') {
            zero = true;
            ++i;
        }
        // Cannot run past the end: indexing a string at its size yields a null character, which is
        // not a digit.
        while (std::isdigit(static_cast<unsigned char>(pattern[i])))
            width = width * 10 + (pattern[i++] - '0');
        std::string number = std::to_string(page);
        // Padding only widens: page 1234 with "%03d" stays "1234", so numbers are never cut.
        // Without the leading 0 the filler is a space.
        if (number.size() < width)
            number.insert(0, width - number.size(), zero ? '0' : ' ');
        name += number;  // pattern[i] is the 'd'
    }
    return name;
}

// "out/scan.tiff" becomes "out/scan-ir.tiff". In a batch the name already holds the page number,
// so "p007.png" gets "p007-ir.png" and pages do not collide.
std::string InfraredFileName(const std::string& path) {
    const std::filesystem::path p(path);
    return ((p.parent_path() / p.stem()).string() + "-ir") + p.extension().string();
}

}  // namespace wren::scantool
