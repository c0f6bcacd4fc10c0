/*
 * Turns the JSON text of a virtual device into a Description, the set of capability records and
 * images that the rest of the simulator reads. LoadDescription finds the text, either a built-in
 * one or a file, and ParseDescription reads the JSON and hands its root to Parse. Parse works
 * through the sections with Obj, a reader that remembers which keys were read so that finish() can
 * refuse the rest. The flatbed comes first, because its fields are the defaults of the feeder and
 * the adapter, and each source's fields then become the defaults of its resolution lists. Problems
 * are thrown as ParseError and leave ParseDescription as a null result with a message.
 */
#include "sim/description.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <stdexcept>
#include <string_view>

#include "sim/json_value.h"

namespace wren::sim {
namespace {

using nlohmann::json;

// A type of its own lets ParseDescription tell a refused description from other exceptions. The
// text already holds the path of the key; the source name is put in front where it is caught.
struct ParseError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One row of a name table. Names are compared with their case, so "color" does not match "COLOR".
struct Name {
    const char* name;
    DWORD bit;
};

constexpr Name kScanModes[] = {{"COLOR", H_COLOR},
                               {"GREYSCALE", H_GREYSCALE},
                               {"BW", H_BW},
                               {"COLOR_S3L", H_COLOR_S3L},
                               {"COLOR_S3L_RAW", H_COLOR_S3L_RAW}};
constexpr Name kScanOptions[] = {{"PREVIEW", H_OPT_PREVIEW},
                                 {"PIXEL_COORDINATES", H_OPT_PIXEL_COORDINATES},
                                 {"QUALITY", H_OPT_QUALITY},
                                 {"BW_DITHER", H_OPT_BW_DITHER},
                                 {"IR", H_OPT_IR},
                                 {"DEWARP", H_OPT_DEWARP},
                                 {"ROTATE_90", H_HW_ROTATE_90},
                                 {"ROTATE_270", H_HW_ROTATE_270},
                                 {"BW_THRESHOLD", H_BW_THRESHOLD},
                                 {"ROTATE_AUTO", H_HW_ROTATE_AUTO},
                                 {"TONEMAP", H_TONEMAP_PARAMETERS},
                                 {"NOISE_REMOVAL", H_NOISE_REMOVAL},
                                 {"SHARPSMOOTH", H_SHARPSMOOTH},
                                 {"CONTENT_TYPE", H_CONTENT_TYPE}};
constexpr Name kGreyChannels[] = {
    {"RED", H_GREY_RED},   {"GREEN", H_GREY_GREEN},  {"BLUE", H_GREY_BLUE},
    {"NTSC", H_GREY_NTSC}, {"GREY_CCD", H_GREY_CCD}, {"GREY_CCD_EMULATION", H_GREY_CCD_EMULATION}};
constexpr Name kADFOptions[] = {{"DUPLEX", H_ADF_OPT_DUPLEX},
                                {"SINGLEPAGE_FLOW", H_ADF_OPT_SINGLEPAGE_FLOW},
                                {"MULTIPAGE_FLOW", H_ADF_OPT_MULTIPAGE_FLOW},
                                {"FLIP_DUPLEX_PAGE_DATA", H_ADF_OPT_FLIP_DUPLEX_PAGE_DATA}};
constexpr Name kToggleTypes[] = {{"STATE_CHANGEABLE", H_STATE_CHANGEABLE},
                                 {"SW_CONTROL", H_SW_CONTROL}};
constexpr Name kCompression[] = {
    {"NONE", H_COMPRESS_NONE}, {"YCC", H_COMPRESS_YCC}, {"JPEG", H_COMPRESS_JPEG}};
constexpr Name kLongevity[] = {{"WIRE_ONLY", H_COMPRESS_WIRE_ONLY}};
constexpr Name kCompressionOptions[] = {{"JPEG_LEVEL", H_COMPRESS_OPT_JPEG_LEVEL}};
constexpr Name kPanelStrings[] = {{"LCD_LINE1", H_PANEL_LCD_LINE1}};
constexpr Name kAppEvents[] = {{"SW_CANCEL", H_EVENT_SW_CANCEL}, {"SW_PAUSE", H_EVENT_SW_PAUSE}};
constexpr Name kDriverEvents[] = {{"PERCENT_COMPLETE", H_EVENT_PERCENT_COMPLETE},
                                  {"SCAN", H_EVENT_SCAN},
                                  {"S3L_SCAN", H_EVENT_S3L_SCAN},
                                  {"IR_SCAN", H_EVENT_IR_SCAN},
                                  {"CALIBRATION", H_EVENT_CALIBRATION},
                                  {"LAMP_WARMUP", H_EVENT_LAMP_WARMUP}};

// One JSON object being read: every key must be read, so that a misspelt key is reported.
class Obj {
  public:
    // Throws for a value that is not an object, so an existing Obj can look up members without
    // checking again.
    Obj(const JsonValue& j, std::string path, const std::string& baseDir)
        : j_(j), path_(std::move(path)), baseDir_(baseDir) {
        if (!j_.is_object())
            Fail("", "must be an object");
    }

    const std::string& path() const { return path_; }
    const std::string& baseDir() const { return baseDir_; }

    // Joins the path and the key with a dot: path "adf.sheets[1]" and key "width" give
    // "adf.sheets[1].width: ...". An empty key blames the whole object, and at the root, where the
    // path is empty too, the message starts with "description".
    [[noreturn]] void Fail(std::string_view key, const std::string& problem) const {
        std::string where = path_;
        if (!key.empty()) {
            if (!where.empty())
                where += '.';
            where += key;
        }
        throw ParseError((where.empty() ? std::string("description") : where) + ": " + problem);
    }

    // Does not count as reading the key. A caller that tests with has() must also read the value,
    // or finish() reports the key as unknown.
    bool has(std::string_view key) const { return j_.Find(key) != nullptr; }
    // Every reader below goes through here, which marks the member as read. Null means the key is
    // absent; a value of the wrong type is returned as it is, for the caller to check.
    const JsonValue* raw(std::string_view key) {
        const size_t i = j_.IndexOf(key);
        if (i == std::string::npos)
            return nullptr;
        // The mask has 64 bits and a shift by 64 or more is undefined, so later members go to a
        // list.
        if (i < 64)
            seen_ |= uint64_t{1} << i;
        else
            seenBeyond_.push_back(i);
        return &j_.members()[i].value;
    }

    // The range applies to a value from the description; the default is returned unchecked.
    long long integer(std::string_view key, long long def, long long min, long long max) {
        const JsonValue* v = raw(key);
        if (!v)
            return def;
        return IntegerValue(*v, key, min, max);
    }
    // Accepts a JSON integer or a string holding one, which allows hexadecimal in a format that
    // has none. The value is passed in rather than looked up, so list elements can be checked
    // under the key of their list.
    long long IntegerValue(const JsonValue& v, std::string_view key, long long min,
                           long long max) const {
        long long n = 0;
        if (v.is_number_integer())
            n = v.AsInteger();
        else if (v.is_string()) {
            const std::string& s = v.AsString();
            char* end = nullptr;
            errno = 0;
            // Base 0 takes the base from the prefix: "0x12C" is 300, and "010" is octal, 8.
            n = std::strtoll(s.c_str(), &end, 0);
            // Three different failures: an empty string leaves end on the terminator and would
            // pass as 0, a non-zero *end means text after the number, and errno reports a value
            // too large for long long.
            if (s.empty() || *end || errno)
                Fail(key, "'" + s + "' is not a number");
        } else
            Fail(key, "must be an integer");
        if (n < min || n > max)
            Fail(key, std::to_string(n) + " is outside " + std::to_string(min) + " .. " +
                          std::to_string(max));
        return n;
    }
    double number(std::string_view key, double def, double min, double max) {
        const JsonValue* v = raw(key);
        if (!v)
            return def;
        if (!v->is_number())
            Fail(key, "must be a number");
        const double d = v->AsDouble();
        // Written as a negated test so that NaN, for which both comparisons are false, is refused
        // too.
        if (!(d >= min && d <= max))
            Fail(key, "is outside " + std::to_string(min) + " .. " + std::to_string(max));
        return d;
    }
    bool boolean(std::string_view key, bool def) {
        const JsonValue* v = raw(key);
        if (!v)
            return def;
        if (!v->is_boolean())
            Fail(key, "must be true or false");
        return v->AsBool();
    }
    std::string string(std::string_view key, const std::string& def, size_t maxLength = 4096) {
        const JsonValue* v = raw(key);
        if (!v)
            return def;
        if (!v->is_string())
            Fail(key, "must be a string");
        const std::string& s = v->AsString();
        if (s.size() > maxLength)
            Fail(key, "is longer than " + std::to_string(maxLength) + " characters");
        // JSON can express a NUL, but a C string made from the value would end there.
        if (s.find('\0') != std::string::npos)
            Fail(key, "holds a NUL character");
        return s;
    }
    // A bit set: an array of names from the table, or a number.
    template <size_t N>
    DWORD flags(std::string_view key, DWORD def, const Name (&table)[N]) {
        const JsonValue* v = raw(key);
        if (!v)
            return def;
        // A single name gives its bit. Any other string is tried as a number, so "0x5" is a mask
        // while a misspelt name is reported as not being a number. A numeric mask is not compared
        // with the table, which lets a description set bits that have no name here.
        if (v->is_number() || v->is_string()) {
            if (v->is_string())
                for (const Name& n : table)
                    if (v->AsString() == n.name)
                        return n.bit;
            return static_cast<DWORD>(IntegerValue(*v, key, 0, 0xFFFFFFFFll));
        }
        if (!v->is_array())
            Fail(key, "must be a list of names or a number");
        // A list replaces the default instead of adding to it: an empty list means no bits at all.
        // Naming a bit twice changes nothing.
        DWORD bits = 0;
        for (const JsonValue::Member& m : v->members()) {
            const JsonValue& e = m.value;
            if (!e.is_string())
                Fail(key, "must list names");
            const std::string& s = e.AsString();
            bool found = false;
            for (const Name& n : table)
                if (s == n.name)
                    bits |= n.bit, found = true;
            // The message lists the whole table, so the writer of a description sees the choices.
            if (!found) {
                std::string known;
                for (const Name& n : table)
                    known += std::string(known.empty() ? "" : ", ") + n.name;
                Fail(key, "unknown name '" + s + "' (known: " + known + ")");
            }
        }
        return bits;
    }
    // A bit-depth list of at most 8 entries.
    void depths(std::string_view key, BYTE (&out)[8], const BYTE (&def)[8]) {
        // Copied first so that an absent key leaves the caller with complete defaults.
        std::copy(std::begin(def), std::end(def), std::begin(out));
        const JsonValue* v = raw(key);
        if (!v)
            return;
        if (!v->is_array())
            Fail(key, "must be a list of bit depths");
        if (v->size() > 8)
            Fail(key, "lists more than 8 bit depths");
        // A given list replaces all eight slots. With defaults of {8, 16}, the list [8] gives {8,
        // 0, ...}; without this step the 16 would remain behind it. Unused slots are 0, which is
        // why a listed depth must be at least 1.
        std::fill(std::begin(out), std::end(out), 0);
        size_t i = 0;
        for (const JsonValue::Member& m : v->members()) {
            const long long d = IntegerValue(m.value, key, 1, 16);
            out[i++] = static_cast<BYTE>(d);
        }
    }
    Sample colour(std::string_view key, Sample def) {
        const JsonValue* v = raw(key);
        if (!v)
            return def;
        if (!v->is_array() || v->size() != 3)
            Fail(key, "must be [red, green, blue] (0..255)");
        Sample s;
        // Multiplying by 257 spreads 8 bits over the full 16-bit range: 0 stays 0, 128 becomes
        // 32896 and 255 becomes 65535. A factor of 256 would stop at 65280, short of full white.
        s.r = static_cast<uint16_t>(IntegerValue((*v)[0], key, 0, 255) * 257);
        s.g = static_cast<uint16_t>(IntegerValue((*v)[1], key, 0, 255) * 257);
        s.b = static_cast<uint16_t>(IntegerValue((*v)[2], key, 0, 255) * 257);
        return s;
    }
    // Empty only when the key is absent; a value that is not an object throws. The section keeps
    // its own record of keys read, so the caller has to call finish() on it as well as on the
    // parent.
    std::optional<Obj> object(std::string_view key) {
        const JsonValue* v = raw(key);
        if (!v)
            return std::nullopt;
        return Obj(*v, Child(key), baseDir_);
    }
    // An absent key and an empty list both give an empty vector. Elements carry their index in the
    // path, as in "templates[0]", and each needs its own finish().
    std::vector<Obj> objects(std::string_view key) {
        std::vector<Obj> out;
        const JsonValue* v = raw(key);
        if (!v)
            return out;
        if (!v->is_array())
            Fail(key, "must be a list");
        out.reserve(v->size());
        for (size_t i = 0; i < v->size(); ++i)
            out.emplace_back((*v)[i], Child(key) + "[" + std::to_string(i) + "]", baseDir_);
        return out;
    }
    std::string Child(std::string_view key) const {
        std::string child = path_;
        if (!child.empty())
            child += '.';
        child += key;
        return child;
    }
    // File names in a description are relative to the directory of that description, not to the
    // current one: "a.png" in "/d/dev.json" means "/d/a.png". Absolute names, and those in a text
    // without a base directory, stay as written.
    std::string ResolvePath(const std::string& p) const {
        if (p.empty() || p[0] == '/' || baseDir_.empty())
            return p;
        return baseDir_ + "/" + p;
    }
    // Every key must have been read.
    void finish() const {
        // Has to come after the last read of this object, as a key read later would be reported as
        // unknown. The first unread key in the object's order is the one named.
        const auto& members = j_.members();
        for (size_t i = 0; i < members.size(); ++i) {
            const bool seen =
                i < 64 ? (seen_ >> i) & 1
                       : std::find(seenBeyond_.begin(), seenBeyond_.end(), i) != seenBeyond_.end();
            if (!seen)
                Fail(members[i].key, "unknown key");
        }
    }

  private:
    // A reference, like baseDir_ below: the JSON value and the directory string must outlive the
    // Obj. Passing a temporary value to the constructor would leave it dangling.
    const JsonValue& j_;
    std::string path_;
    const std::string& baseDir_;
    uint64_t seen_ = 0;               // members read, by index
    std::vector<size_t> seenBeyond_;  // those from the 65th on
};

// The upper bound is the largest WORD, so the cast cannot cut off a value from the description.
WORD Word(Obj& o, std::string_view key, long long def, long long min = 0) {
    return static_cast<WORD>(o.integer(key, def, min, 0xFFFF));
}
// Lengths are in 1/300 inch: 2550 is 8.5 inches. The limit of 0x7FFF, about 109 inches, is the
// largest SHORT.
SHORT Extent(Obj& o, std::string_view key, long long def) {
    return static_cast<SHORT>(o.integer(key, def, 0, 0x7FFF));
}
// Cuts the model to size - 1 characters and fills the rest with zeros, so the field is terminated
// whatever the length. The size must not be 0.
void CopyModel(char* dst, size_t size, const std::string& model) {
    std::memset(dst, 0, size);
    std::memcpy(dst, model.data(), std::min(model.size(), size - 1));
}

// An image placement: {"image": "x.png", "dpi", "ir", "offset"} or {"chart": "...", ...}.
Placement ReadPlacement(Obj o, int areaWidth, int areaHeight) {
    // Finishes the Obj it is given, so the section may hold no keys beyond those read here.
    // Callers with other keys beside the image have to separate them first, as ReadADF does for
    // its sheets.
    Placement p;
    if (const JsonValue* off = o.raw("offset")) {
        if (!off->is_array() || off->size() != 2)
            o.Fail("offset", "must be [x, y] in 1/300 inch");
        p.offsetX = static_cast<double>(o.IntegerValue((*off)[0], "offset", -100000, 100000));
        p.offsetY = static_cast<double>(o.IntegerValue((*off)[1], "offset", -100000, 100000));
    }
    // 0 stands for "not given": a chart is then drawn at 300 dpi, while LoadPng receives the 0
    // itself.
    const double dpi = o.number("dpi", 0, 0, 100000);
    const std::string file = o.string("image", "");
    const std::string ir = o.string("ir", "");
    const std::string chart = o.string("chart", "");
    const Sample colour = o.colour("colour", Sample{});
    const bool dust = o.boolean("dust", false);
    const long long width = o.integer("width", areaWidth, 1, 100000);
    const long long height = o.integer("height", areaHeight, 1, 100000);
    // Called before the image is loaded or drawn, so a misspelt key is reported without doing that
    // work first.
    o.finish();
    std::string error;
    if (!file.empty() && !chart.empty())
        o.Fail("", "has both an image and a chart");
    if (!file.empty()) {
        p.image = LoadPng(o.ResolvePath(file), dpi, ir.empty() ? "" : o.ResolvePath(ir), &error);
        if (!p.image)
            o.Fail("image", error);
    } else if (!chart.empty()) {
        if (!ir.empty())
            o.Fail("ir", "an infrared image belongs with a PNG image");
        const double chartDpi = dpi > 0 ? dpi : 300;
        // Converts 1/300 inch into pixels: a width of 1800 at 600 dpi is 3600 pixels. Fractions
        // are dropped.
        const auto w = static_cast<int>(width * chartDpi / 300.0);
        const auto h = static_cast<int>(height * chartDpi / 300.0);
        // Multiplied as long long because the product can exceed an int. The cap is 400 million
        // pixels; a glass of 2550 by 3508 at 300 dpi has about 9 million, and at 2400 dpi about
        // 573 million, which is refused.
        if (static_cast<long long>(w) * h > 400ll * 1000 * 1000)
            o.Fail("chart", "is too large at this resolution");
        p.image = MakeChart(chart, w, h, chartDpi, colour, dust, &error);
        if (!p.image)
            o.Fail("chart", error);
    } else {
        o.Fail("", "needs an \"image\" (PNG file) or a \"chart\"");
    }
    return p;
}

// Fields every source record shares, read from a section with defaults from another source.
struct SourceFields {
    // The initial values here and below are the defaults of the flatbed section. The feeder and
    // the adapter do not start from them but from the flatbed as it was read.
    WORD optical = 600, maxX = 600, maxY = 600, minRes = 50;
    SHORT maxW = 2550, minW = 1, maxH = 3508, minH = 1;
    DWORD modes = H_COLOR | H_GREYSCALE | H_BW, options = H_OPT_PREVIEW;
    WORD grey = H_GREY_NTSC;
    // Slots after the last depth are 0, and readers of the list skip them.
    BYTE colorBits[8] = {8, 16};
    BYTE greyBits[8] = {8, 16};
    DWORD gammaEntries = 256, gammaMax = 255;
    WORD gammaBytes = 1;
    WORD greyCCD = 0;
    WORD warmup = 0;
    BYTE canSharpen = 0, canSmooth = 0, noise = 0;
    CHAR sharpSmooth = 0;
};

// Reads the keys that flatbed, feeder and adapter have in common and starts from the given
// defaults. It does not call finish(), since each caller has more keys to read from the same
// object.
SourceFields ReadSource(Obj& o, const SourceFields& def) {
    SourceFields s = def;
    s.optical = Word(o, "opticalResolution", def.optical, 1);
    // The maxima follow the optical resolution when this section names one, else they are
    // inherited. A feeder with "opticalResolution": 600 beside a 1200 dpi flatbed gets maxima of
    // 600; without that key it keeps the flatbed's.
    s.maxX = Word(o, "maxXResolution", o.has("opticalResolution") ? s.optical : def.maxX, 1);
    s.maxY = Word(o, "maxYResolution", o.has("opticalResolution") ? s.optical : def.maxY, 1);
    s.minRes = Word(o, "minResolution", def.minRes, 1);
    s.maxW = Extent(o, "maxWidth", def.maxW);
    s.minW = Extent(o, "minWidth", def.minW);
    s.maxH = Extent(o, "maxHeight", def.maxH);
    s.minH = Extent(o, "minHeight", def.minH);
    s.modes = o.flags("scanModes", def.modes, kScanModes);
    s.options = o.flags("scanOptions", def.options, kScanOptions);
    s.grey = static_cast<WORD>(o.flags("greyChannels", def.grey, kGreyChannels));
    o.depths("colorBits", s.colorBits, def.colorBits);
    o.depths("greyBits", s.greyBits, def.greyBits);
    s.gammaEntries = static_cast<DWORD>(o.integer("gammaEntries", def.gammaEntries, 0, 65536));
    s.gammaMax = static_cast<DWORD>(o.integer("gammaMaxValue", def.gammaMax, 0, 0xFFFFFFFFll));
    s.gammaBytes = Word(o, "gammaBytesPerEntry", def.gammaBytes);
    s.greyCCD = Word(o, "maxGreyCCDResolution", def.greyCCD);
    s.warmup = Word(o, "lampWarmup", def.warmup);
    s.canSharpen = o.boolean("canSharpen", def.canSharpen);
    s.canSmooth = o.boolean("canSmooth", def.canSmooth);
    s.sharpSmooth = static_cast<CHAR>(o.integer("sharpSmoothDefault", def.sharpSmooth, -128, 127));
    s.noise = static_cast<BYTE>(o.integer("noiseRemovalDefault", def.noise, 0, 255));
    // The checks come after all reads because they compare given values with inherited ones. A
    // feeder that sets an optical resolution of 50 under a flatbed minimum of 75 fails here,
    // though it never named a minimum.
    if (s.minRes > s.maxX || s.minRes > s.maxY)
        o.Fail("minResolution", "is above the maximum resolution");
    if (s.minW > s.maxW)
        o.Fail("minWidth", "is above maxWidth");
    if (s.minH > s.maxH)
        o.Fail("minHeight", "is above maxHeight");
    // Without gamma entries the entry size has no use and is not checked.
    if (s.gammaBytes != 1 && s.gammaBytes != 2 && s.gammaBytes != 4 && s.gammaEntries != 0)
        o.Fail("gammaBytesPerEntry", "must be 1, 2 or 4");
    return s;
}

// A template because the scanner, feeder, adapter and media records are separate types that share
// these field names. A field added here has to exist in each of them.
template <class Rec>
void FillCommon(Rec& r, const SourceFields& s) {
    r.wOpticalResolution = s.optical;
    r.wMaxXResolution = s.maxX;
    r.wMaxYResolution = s.maxY;
    r.wMinResolution = s.minRes;
    r.dwScanModes = s.modes;
    r.dwScanOptions = s.options;
    r.wGreyChannels = s.grey;
    std::copy(std::begin(s.colorBits), std::end(s.colorBits), r.byColorBitsPerChannel);
    std::copy(std::begin(s.greyBits), std::end(s.greyBits), r.byGreyBitsPerChannel);
    r.dwGammaEntriesPerChannel = s.gammaEntries;
    r.dwGammaMaxEntryValue = s.gammaMax;
    r.wGammaBytesPerEntry = s.gammaBytes;
    r.wMaxGreyCCDResolution = s.greyCCD;
    r.bCanSharpen = s.canSharpen;
    r.bCanSmooth = s.canSmooth;
    r.cSharpSmoothDefault = s.sharpSmooth;
    r.byNoiseRemovalDefault = s.noise;
}
// Kept apart from FillCommon because the media records are filled without extents.
template <class Rec>
void FillExtents(Rec& r, const SourceFields& s) {
    r.sMaxWidth = s.maxW;
    r.sMinWidth = s.minW;
    r.sMaxHeight = s.maxH;
    r.sMinHeight = s.minH;
}

// A given list replaces the default set and may be empty, which switches every interface of the
// section off. Names must match exactly, and repeated ones collapse in the set.
std::set<std::string> Interfaces(Obj& o, std::set<std::string> def,
                                 const std::set<std::string>& known) {
    const JsonValue* v = o.raw("interfaces");
    if (!v)
        return def;
    if (!v->is_array())
        o.Fail("interfaces", "must be a list of interface names");
    std::set<std::string> out;
    for (const JsonValue::Member& m : v->members()) {
        const JsonValue& e = m.value;
        if (!e.is_string() || !known.count(e.AsString()))
            o.Fail("interfaces", "unknown interface " + e.Dump());
        out.insert(e.AsString());
    }
    return out;
}

// Returns the feeder's fields, the defaults of its resolution lists.
SourceFields ReadADF(Description& d, Obj o, const SourceFields& flatbed) {
    // IADF4 has to be named to be offered; the other two are on by default. The flags say what the
    // device offers, while the records further down are filled whatever the flags are, so a record
    // with content does not prove that its interface exists.
    const auto itfs = Interfaces(o, {"IADF2", "IADF3"}, {"IADF2", "IADF3", "IADF4"});
    d.hasADF2 = itfs.count("IADF2") > 0;
    d.hasADF3 = itfs.count("IADF3") > 0;
    d.hasADF4 = itfs.count("IADF4") > 0;
    const bool present = o.boolean("present", true);
    const std::string type = o.string("type", "sheet");
    if (type != "sheet" && type != "scroll")
        o.Fail("type", "must be \"sheet\" or \"scroll\"");
    const WORD adfType = type == "scroll" ? H_ADF_TYPE_SCROLL : 0;
    // Starting from the flatbed keeps feeder sections short. Height and warm-up are the
    // exceptions: 4200 is 14 inches, and a flatbed's warm-up time is not passed on to the feeder.
    SourceFields def = flatbed;
    def.maxH = 4200;  // legal paper
    def.warmup = 0;
    const SourceFields s = ReadSource(o, def);
    const BYTE canDetectEnd = o.boolean("canDetectEndOfPage", true);
    const BYTE canMeasure = o.boolean("canMeasurePageLength", true);
    const DWORD options =
        o.flags("options", H_ADF_OPT_SINGLEPAGE_FLOW | H_ADF_OPT_MULTIPAGE_FLOW, kADFOptions);
    // The duplex extents default to the feeder's final single-sided ones, so they can be read only
    // after ReadSource.
    const SHORT maxWD = Extent(o, "maxWidthDuplex", s.maxW);
    const SHORT minWD = Extent(o, "minWidthDuplex", s.minW);
    const SHORT maxHD = Extent(o, "maxHeightDuplex", s.maxH);
    const SHORT minHD = Extent(o, "minHeightDuplex", s.minH);
    const DWORD longPage = static_cast<DWORD>(o.integer("longPageMaxHeight", 0, 0, 0x7FFFFFFF));
    const DWORD longPageD =
        static_cast<DWORD>(o.integer("duplexLongPageMaxHeight", 0, 0, 0x7FFFFFFF));
    const SHORT overscan = static_cast<SHORT>(o.integer("overscanYDelta", 0, -0x8000, 0x7FFF));
    const BYTE toggle = o.boolean("hwDuplexToggle", false);
    const BYTE toggleType = static_cast<BYTE>(o.flags("duplexToggleType", 0, kToggleTypes));
    d.duplexToggleOn = o.boolean("duplexToggleOn", false);
    const BYTE reverses = o.boolean("reversesPageOrder", false);
    const WORD capacity = Word(o, "capacity", 50);
    const WORD rotation = Word(o, "rotation", 0);
    const WORD trays = Word(o, "inputTrays", 1);
    d.adfEndOfPageStatus =
        static_cast<DWORD>(o.integer("endOfPageStatus", HERR_ADF_END_OF_PAGE, 0, 0xFFFFFFFFll));
    // These two codes are the only ones accepted as the end-of-page status.
    if (d.adfEndOfPageStatus != HERR_ADF_END_OF_PAGE &&
        d.adfEndOfPageStatus != HERR_SCANNER_END_OF_PAGE)
        o.Fail("endOfPageStatus", "must be 15 or 102");
    d.adfBackground = o.colour("background", Sample{});
    // Toggle keys that contradict each other are refused here: a toggle type or a switched-on
    // toggle needs the toggle itself, and the toggle needs the DUPLEX option.
    if (toggle == 0 && (toggleType != 0 || d.duplexToggleOn))
        o.Fail("duplexToggleType", "needs \"hwDuplexToggle\": true");
    if (toggle && !(options & H_ADF_OPT_DUPLEX))
        o.Fail("hwDuplexToggle", "a duplex toggle needs the DUPLEX option");

    for (Obj& sheet : o.objects("sheets")) {
        const long long copies = sheet.integer("count", 1, 1, 1000);
        Sheet sh;
        sh.width = static_cast<int>(sheet.integer("width", s.maxW, 1, 0x7FFF));
        // Sheets may be longer than the feeder accepts, up to four times its longest page, so that
        // overlong paper can be described. With a maximum height of 4200 and a long page limit of
        // 10800 the bound is 43200.
        const long long maxLength = std::max<long long>(longPage, s.maxH);
        sh.length = static_cast<int>(sheet.integer("length", 0, 0, std::max(maxLength, 1ll) * 4));
        sh.feedStatus = static_cast<DWORD>(sheet.integer("feedStatus", 0, 0, 0xFFFFFFFFll));
        sh.jamLocation = static_cast<DWORD>(sheet.integer("jamLocation", 0, 0, 0xFFFFFFFFll));
        sh.jamAfterLines = static_cast<DWORD>(sheet.integer("jamAfterLines", 0, 0, 0xFFFFFFFFll));
        std::optional<Obj> back = sheet.object("back");
        // The sheet's own image keys live beside its geometry.
        std::vector<JsonValue::Member> frontKeys;
        // ReadPlacement refuses keys it does not know, "count" and "feedStatus" among them, so the
        // image keys are copied into an object of their own. Reading them through raw() also marks
        // them as read in the sheet, which the finish() below relies on. The sheet's "width" is
        // not copied; it reaches the placement as its default width.
        for (const char* key : {"image", "chart", "dpi", "ir", "offset", "colour", "dust"})
            if (const JsonValue* v = sheet.raw(key))
                frontKeys.push_back({key, *v});
        sheet.finish();
        if (frontKeys.empty())
            frontKeys.push_back({"chart", JsonValue::String("solid")});  // a blank sheet
        // A named variable because the Obj made from it holds a reference. The sheet's path is
        // passed on, so that messages still point to the sheet.
        const JsonValue front = JsonValue::Object(std::move(frontKeys));
        // A chart needs a size before the sheet has a length, so the feeder's maximum height
        // stands in for a missing one.
        const int defaultLength = sh.length > 0 ? sh.length : s.maxH;
        sh.front = ReadPlacement(Obj(front, sheet.path(), o.baseDir()), sh.width, defaultLength);
        // Without a length the sheet is as long as its front image: 1650 pixels at 150 dpi are 11
        // inches, hence 3300. This has to precede the back side, which takes the length as its
        // default height.
        if (sh.length == 0)
            sh.length = static_cast<int>(sh.front.image->height() * 300.0 / sh.front.image->dpiY());
        if (back)
            sh.back = ReadPlacement(*back, sh.width, sh.length);
        // Copies follow each other directly, and sheets keep the order of the description.
        for (long long i = 0; i < copies; ++i) d.sheets.push_back(sh);
    }
    o.finish();

    auto& a1 = d.adf;
    a1.bHasADF = present;
    CopyModel(a1.szModelNumber, sizeof a1.szModelNumber, d.model);
    a1.wADFType = adfType;
    FillCommon(a1, s);
    FillExtents(a1, s);
    // The field has 16 bits while 65536 entries are allowed. Without the limit that count would
    // wrap to 0; with it the record says 65535.
    a1.wGammaTableSize = static_cast<WORD>(std::min<DWORD>(s.gammaEntries, 0xFFFF));

    // The second and third feeder records carry the same feeder and duplex facts.
    const auto fillFeederRecord = [&](auto& a) {
        a.bHasADF = present;
        CopyModel(a.szModelNumber, sizeof a.szModelNumber, d.model);
        a.wADFType = adfType;
        a.bCanDetectEndOfPage = canDetectEnd;
        a.bCanFeedAndDetectPageLength = canMeasure;
        a.dwADFOptions = options;
        FillCommon(a, s);
        FillExtents(a, s);
        a.sMaxWidthDuplex = maxWD;
        a.sMinWidthDuplex = minWD;
        a.sMaxHeightDuplex = maxHD;
        a.sMinHeightDuplex = minHD;
        a.dwLongPageMaxHeight = longPage;
        a.dwDuplexLongPageMaxHeight = longPageD;
        a.sOverscanYDelta = overscan;
    };
    fillFeederRecord(d.adf2);

    auto& a3 = d.adf3;
    fillFeederRecord(a3);
    // What follows is in the third record alone, on top of the fields it shares with the second.
    a3.bHasHWDuplexToggle = toggle;
    a3.bReversesPageOrder = reverses;
    a3.byDuplexToggleType = toggleType;
    a3.wMaxFeederCapacity = capacity;
    a3.wRotation = rotation;

    // The fourth record carries no resolutions or extents, so neither fill function applies to it.
    auto& a4 = d.adf4;
    a4.bHasADF = present;
    CopyModel(a4.szModelNumber, sizeof a4.szModelNumber, d.model);
    a4.wADFType = adfType;
    a4.wLampWarmupTime = s.warmup;
    a4.wNumInputTrays = trays;
    return s;
}

// Returns the adapter's fields, the defaults of its resolution lists.
SourceFields ReadXPA(Description& d, Obj o, const SourceFields& flatbed) {
    // The adapter inherits from the flatbed except for its area, 1.5 by 4 inches, and its modes
    // and options, which are narrowed to colour and preview. Anything beyond that, such as
    // infrared, must be named in the section.
    SourceFields def = flatbed;
    def.maxW = 450;  // a 35 mm strip holder area
    def.maxH = 1200;
    def.modes = H_COLOR;
    def.options = H_OPT_PREVIEW;
    def.colorBits[0] = 8, def.colorBits[1] = 16;
    const SourceFields s = ReadSource(o, def);
    const bool present = o.boolean("present", true);
    const std::string model = o.string("model", "xpa", 15);
    const WORD rotation = Word(o, "rotation", 0);
    const BYTE detect = o.boolean("hardwareTemplateDetect", false);
    // Kept optional so that a stated 0 differs from no statement: 0 beside listed templates is an
    // error, while an absent count is not checked.
    const std::optional<long long> count =
        o.has("templateCount") ? std::optional(o.integer("templateCount", 0, 0, 0xFFFF))
                               : std::nullopt;
    for (Obj& t : o.objects("templates")) {
        TEMPLATE_CAPABILITIES tc{};
        tc.wTemplateType = Word(t, "type", 0);
        const std::string media = t.string("media", "positive");
        if (media != "positive" && media != "negative")
            t.Fail("media", "must be \"positive\" or \"negative\"");
        tc.byDefaultMediaType =
            static_cast<BYTE>(media == "positive" ? H_MEDIA_POSITIVE : H_MEDIA_NEGATIVE);
        // Extents default to the adapter's whole area. A template with an origin above 0 therefore
        // has to state its size too, or it fails the fit test below.
        tc.sMaxWidth = Extent(t, "maxWidth", s.maxW);
        tc.sMinWidth = Extent(t, "minWidth", s.minW);
        tc.sMaxHeight = Extent(t, "maxHeight", s.maxH);
        tc.sMinHeight = Extent(t, "minHeight", s.minH);
        tc.sOriginX = Extent(t, "originX", 0);
        tc.sOriginY = Extent(t, "originY", 0);
        tc.wRotation = Word(t, "rotation", 0);
        tc.bMirror = t.boolean("mirror", false);
        t.finish();
        // The SHORT values are added as int, so the sum cannot wrap. Touching the edge is allowed:
        // origin 900 plus width 600 fits a width of 1500.
        if (tc.sOriginX + tc.sMaxWidth > s.maxW || tc.sOriginY + tc.sMaxHeight > s.maxH)
            t.Fail("", "does not fit in the adapter's area");
        d.templates.push_back(tc);
    }
    if (count && *count != static_cast<long long>(d.templates.size()))
        o.Fail("templateCount", std::to_string(*count) + " does not match the " +
                                    std::to_string(d.templates.size()) + " templates listed");
    // Templates switch on the two interfaces that belong to them, but only in the default set. An
    // explicit "interfaces" list is taken as written and has to include IXPA3 when templates are
    // given.
    std::set<std::string> defaults = {"IXPA", "IXPA2"};
    if (!d.templates.empty())
        defaults.insert({"IXPA3", "IXPATemplate"});
    const auto itfs = Interfaces(o, defaults, {"IXPA", "IXPA2", "IXPA3", "IXPATemplate"});
    d.hasXPA = itfs.count("IXPA") > 0;
    d.hasXPA2 = itfs.count("IXPA2") > 0;
    d.hasXPA3 = itfs.count("IXPA3") > 0;
    d.hasXPATemplate = itfs.count("IXPATemplate") > 0;
    if (!d.templates.empty() && !d.hasXPA3)
        o.Fail("templates", "templates need IXPA3");
    if (d.hasXPATemplate && !d.hasXPA3)
        o.Fail("interfaces", "IXPATemplate needs IXPA3");

    // Builds the record of one film type from the adapter's fields, with the changes from its own
    // section if there is one. Without a section the record repeats the adapter's values.
    // Resolutions are not compared here, and the optical resolution, grey depths and gamma stay
    // those of the adapter.
    auto media = [&](const char* key) {
        MEDIA_CAPABILITIES m{};
        SourceFields ms = s;
        if (std::optional<Obj> mo = o.object(key)) {
            // Only the fields a media record carries.
            ms.modes = mo->flags("scanModes", s.modes, kScanModes);
            ms.options = mo->flags("scanOptions", s.options, kScanOptions);
            ms.minRes = Word(*mo, "minResolution", s.minRes, 1);
            ms.maxX = Word(*mo, "maxXResolution", s.maxX, 1);
            ms.maxY = Word(*mo, "maxYResolution", s.maxY, 1);
            mo->depths("colorBits", ms.colorBits, s.colorBits);
            mo->finish();
        }
        FillCommon(m, ms);
        return m;
    };
    d.mediaPositive = media("positive");
    d.mediaNegative = media("negative");
    d.xpaLight = o.colour("light", Sample{});
    // Unless it says otherwise, the film covers the adapter's whole area.
    if (std::optional<Obj> film = o.object("film"))
        d.film = ReadPlacement(*film, s.maxW, s.maxH);
    o.finish();

    auto& x = d.xpa;
    x.bHasXPA = present;
    CopyModel(x.szModelNumber, sizeof x.szModelNumber, model);
    x.wLampWarmupTime = s.warmup;
    FillCommon(x, s);
    FillExtents(x, s);
    x.wGammaTableSize = static_cast<WORD>(std::min<DWORD>(s.gammaEntries, 0xFFFF));
    x.wRotation = rotation;
    auto& x3 = d.xpa3;
    x3.bHasXPA = present;
    CopyModel(x3.szModelNumber, sizeof x3.szModelNumber, model);
    x3.wLampWarmupTime = s.warmup;
    x3.bHardwareTemplateDetect = detect;
    x3.wNumTemplates = static_cast<WORD>(d.templates.size());
    return s;
}

// Default bit depths of a resolution entry: every depth the source offers.
void DefaultEntryBits(const SourceFields& s, BYTE (&out)[8]) {
    // Indexing by depth removes duplicates and sorts at once. Colour depths {8, 16}, grey depths
    // {8} and the BW mode give {1, 8, 16}. The 1 comes from the mode, as the depth lists need not
    // mention it.
    std::bitset<256> all;
    for (BYTE b : s.colorBits)
        if (b)
            all.set(b);
    for (BYTE b : s.greyBits)
        if (b)
            all.set(b);
    if (s.modes & H_BW)
        all.set(1);
    std::fill(std::begin(out), std::end(out), 0);
    size_t i = 0;
    // Starts at 1 because 0 marks an unused slot, and stops after eight depths, the size of the
    // output.
    for (size_t b = 1; b < all.size() && i < 8; ++b)
        if (all.test(b))
            out[i++] = static_cast<BYTE>(b);
}

// The count a record reports for a list, when the description gives one other than the list's
// length (the driver reads at most 30 entries of a longer count).
std::optional<WORD> ReportedCount(Obj& o, const char* key) {
    // An empty result means "use the list's length", which differs from a stated count of 0.
    if (!o.has(key))
        return std::nullopt;
    return static_cast<WORD>(o.integer(key, 0, 0, 0xFFFF));
}

// Fills the record of one scan method. The source's modes, depths and limits serve as defaults, so
// src has to be the source that belongs to the method.
void ReadResolutionList(Obj o, RES_CAPABILITIES& r, WORD method, const SourceFields& src) {
    r.wScanMethod = method;
    r.dwXMagnification = static_cast<DWORD>(o.integer("xMagnification", 0, 0, 0xFFFFFFFFll));
    BYTE defBits[8];
    DefaultEntryBits(src, defBits);
    const JsonValue* discrete = o.raw("discrete");
    const JsonValue* continuous = o.raw("continuous");
    const std::optional<WORD> discreteCount = ReportedCount(o, "discreteCount");
    const std::optional<WORD> continuousCount = ReportedCount(o, "continuousCount");
    // finish() can run this early because each list counts as read once raw() has returned it; the
    // entries are checked later through an Obj of their own. The pointers lead into the JSON tree,
    // not into o.
    o.finish();
    auto entryPath = [&](const char* key, size_t i) {
        return o.Child(key) + "[" + std::to_string(i) + "]";
    };
    if (discrete) {
        if (!discrete->is_array())
            o.Fail("discrete", "must be a list");
        // The record has a fixed array, so the length is checked before the first entry is
        // written.
        if (discrete->size() > H_MAX_RES_ENTRIES)
            o.Fail("discrete", "lists more than 30 entries");
        for (size_t i = 0; i < discrete->size(); ++i) {
            DISCRETE_RESOLUTION2& e = r.discrete[i];
            const JsonValue& v = (*discrete)[i];
            // Short form: 300 stands for exactly 300 by 300 with one CCD and all modes and depths
            // of the source.
            if (v.is_number()) {
                const WORD n = static_cast<WORD>(o.IntegerValue(v, "discrete", 1, 0xFFFF));
                e.minX = e.maxX = e.minY = e.maxY = n;
                e.numCCDs = 1;
                e.scanModes = src.modes;
                std::copy(std::begin(defBits), std::end(defBits), e.bitsPerChannel);
                continue;
            }
            Obj eo(v, entryPath("discrete", i), o.baseDir());
            // Each value defaults to one read before it, so the order of these lines matters.
            // {"x": 1200} gives 1200 for all four limits, and {"x": 1200, "y": 600} gives 1200
            // across and 600 down. {"minX": 75, "maxX": 1200} leaves both Y limits at 75, which is
            // why a range also has to name "maxY".
            const WORD x = Word(eo, "x", 0), y = Word(eo, "y", x);
            e.minX = Word(eo, "minX", x);
            e.maxX = Word(eo, "maxX", e.minX);
            e.minY = Word(eo, "minY", y ? y : e.minX);
            e.maxY = Word(eo, "maxY", e.minY);
            e.multiplier = Word(eo, "multiplier", 0);
            e.numCCDs = static_cast<BYTE>(eo.integer("ccd", 1, 0, 255));
            e.nativeResolution = eo.boolean("native", false);
            e.scanModes = eo.flags("modes", src.modes, kScanModes);
            eo.depths("bits", e.bitsPerChannel, defBits);
            eo.finish();
            // With no X minimum and no multiplier the entry describes nothing.
            if (e.minX == 0 && e.multiplier == 0)
                eo.Fail("", "needs a resolution");
        }
        r.wDiscreteResCount = static_cast<WORD>(discrete->size());
    }
    // Comes after the true length so that it wins. A description can thus report 40 entries while
    // listing six, or a count without any list.
    if (discreteCount)
        r.wDiscreteResCount = *discreteCount;
    if (continuous) {
        if (!continuous->is_array())
            o.Fail("continuous", "must be a list");
        if (continuous->size() > H_MAX_RES_ENTRIES)
            o.Fail("continuous", "lists more than 30 entries");
        for (size_t i = 0; i < continuous->size(); ++i) {
            CONTINUOUS_RESOLUTION2& e = r.continuous[i];
            Obj eo((*continuous)[i], entryPath("continuous", i), o.baseDir());
            // "min" and "max" set both axes and the axis keys override them. The upper default is
            // the source's optical resolution, not its maximum X or Y resolution.
            const WORD min = Word(eo, "min", src.minRes), max = Word(eo, "max", src.optical);
            e.minX = Word(eo, "minX", min);
            e.maxX = Word(eo, "maxX", max);
            e.minY = Word(eo, "minY", min);
            e.maxY = Word(eo, "maxY", max);
            e.numCCDs = static_cast<BYTE>(eo.integer("ccd", 1, 0, 255));
            e.xyMustBeEqual = eo.boolean("xyEqual", false);
            e.nativeResolution = eo.boolean("native", false);
            e.scanModes = eo.flags("modes", src.modes, kScanModes);
            eo.depths("bits", e.bitsPerChannel, defBits);
            eo.finish();
            if (e.minX > e.maxX || e.minY > e.maxY)
                eo.Fail("", "has its minimum above its maximum");
        }
        r.wContinuousResCount = static_cast<WORD>(continuous->size());
    }
    if (continuousCount)
        r.wContinuousResCount = *continuousCount;
}

// Works like ReadResolutionList for the other resolution family. These entries have neither modes
// nor depths, so no source is passed in.
void ReadResCCDList(Obj o, RESCCD_CAPABILITIES& r) {
    r.dwXMagnification = static_cast<DWORD>(o.integer("xMagnification", 0, 0, 0xFFFFFFFFll));
    const JsonValue* discrete = o.raw("discrete");
    const JsonValue* continuous = o.raw("continuous");
    const std::optional<WORD> discreteCount = ReportedCount(o, "discreteCount");
    const std::optional<WORD> continuousCount = ReportedCount(o, "continuousCount");
    o.finish();
    if (discrete) {
        if (!discrete->is_array())
            o.Fail("discrete", "must be a list");
        if (discrete->size() > H_MAX_RES_ENTRIES)
            o.Fail("discrete", "lists more than 30 entries");
        for (size_t i = 0; i < discrete->size(); ++i) {
            DISCRETE_RESCCD& e = r.discrete[i];
            const JsonValue& v = (*discrete)[i];
            if (v.is_number()) {
                e.x = e.y = static_cast<WORD>(o.IntegerValue(v, "discrete", 1, 0xFFFF));
                e.ccd = 1;
                continue;
            }
            Obj eo(v, o.Child("discrete") + "[" + std::to_string(i) + "]", o.baseDir());
            e.x = Word(eo, "x", 0, 1);
            e.y = Word(eo, "y", e.x, 1);
            e.ccd = static_cast<BYTE>(eo.integer("ccd", 1, 0, 255));
            eo.finish();
        }
        r.wDiscreteResCount = static_cast<WORD>(discrete->size());
    }
    if (continuous) {
        if (!continuous->is_array())
            o.Fail("continuous", "must be a list");
        if (continuous->size() > H_MAX_RES_ENTRIES)
            o.Fail("continuous", "lists more than 30 entries");
        for (size_t i = 0; i < continuous->size(); ++i) {
            CONTINUOUS_RESCCD& e = r.continuous[i];
            Obj eo((*continuous)[i], o.Child("continuous") + "[" + std::to_string(i) + "]",
                   o.baseDir());
            // The defaults are fixed at 50 and 1200 and do not follow the flatbed.
            const WORD min = Word(eo, "min", 50), max = Word(eo, "max", 1200);
            e.minX = Word(eo, "minX", min);
            e.maxX = Word(eo, "maxX", max);
            e.minY = Word(eo, "minY", min);
            e.maxY = Word(eo, "maxY", max);
            e.ccd = static_cast<BYTE>(eo.integer("ccd", 1, 0, 255));
            e.xySame = eo.boolean("xySame", false);
            eo.finish();
            if (e.minX > e.maxX || e.minY > e.maxY)
                eo.Fail("", "has its minimum above its maximum");
        }
        r.wContinuousResCount = static_cast<WORD>(continuous->size());
    }
    if (discreteCount)
        r.wDiscreteResCount = *discreteCount;
    if (continuousCount)
        r.wContinuousResCount = *continuousCount;
}

// 16 MiB, the same limit that Parse sets for a profile given as text.
constexpr size_t kMaxProfileBytes = 16 * 1024 * 1024;
constexpr size_t kMaxDescriptionBytes = 64 * 1024 * 1024;
// Declared ahead because Parse uses it before its definition. The default argument stands here and
// must not be repeated there.
bool ReadSmallFile(const std::string& path, size_t limit, std::string* out, std::string* error,
                   bool* missing = nullptr);

// The index is the scan method number. The order has to match the sources array in Parse, or lists
// would take their defaults from the wrong source.
constexpr const char* kMethodKeys[H_SCAN_METHOD_COUNT] = {"flatbed", "adf", "xpaPositive",
                                                          "xpaNegative"};

// An operation name is required. Without other keys the fault has nth and count 1, E_FAIL as its
// result and HERR_UNKNOWN as its status.
Fault ReadFault(Obj o) {
    Fault f;
    f.operation = o.string("op", "", 64);
    if (f.operation.empty())
        o.Fail("op", "names the operation to fail (or \"*\")");
    f.nth = static_cast<DWORD>(o.integer("nth", 1, 1, 0xFFFFFFFFll));
    f.count = static_cast<DWORD>(o.integer("count", 1, 0, 0xFFFFFFFFll));
    // An HRESULT failure code is negative as a signed number. Going through DWORD keeps E_FAIL,
    // 0x80004005, at 2147500037 and so within the range, and the outer cast restores the sign. A
    // description can write such codes as hexadecimal strings.
    f.hr = static_cast<HRESULT>(
        static_cast<DWORD>(o.integer("hr", static_cast<DWORD>(E_FAIL), 0, 0xFFFFFFFFll)));
    f.status = static_cast<DWORD>(o.integer("status", HERR_UNKNOWN, 0, 0xFFFFFFFFll));
    o.finish();
    return f;
}

// Throws ParseError at the first problem, so a Description that is returned has passed every
// check. Sections are read in an order that later ones depend on: the flatbed first, then feeder
// and adapter, then the resolution lists.
std::shared_ptr<Description> Parse(const JsonValue& root, const std::string& source,
                                   const std::string& baseDir, const std::string& defaultId) {
    auto d = std::make_shared<Description>();
    d->source = source;
    std::string error;
    Obj o(root, "", baseDir);
    d->model = o.string("model", "", 64);
    if (d->model.empty())
        o.Fail("model", "the model number is missing");
    // string() would refuse a longer value too, but this message quotes the model.
    if (d->model.size() > 15)
        o.Fail("model", "'" + d->model + "' is longer than 15 characters");
    d->id = o.string("id", defaultId, 200);
    if (d->id.empty())
        o.Fail("id", "must not be empty");
    d->requireLock = o.boolean("requireLock", true);
    d->lampTimeoutMinutes = static_cast<DWORD>(o.integer("lampTimeoutMinutes", 15, 0, 100000));

    // Flatbed.
    SourceFields flatbed;
    {
        std::optional<Obj> fb = o.object("flatbed");
        // Without a "flatbed" section the code below reads an empty object, so the same defaults
        // and checks apply. The variable needs its name because the Obj keeps a reference to it.
        const JsonValue emptyObject = JsonValue::Object({});
        Obj empty(emptyObject, "flatbed", baseDir);
        Obj& f = fb ? *fb : empty;
        flatbed = ReadSource(f, SourceFields{});
        const std::string path = f.string("paperPath", "flatbed");
        if (path != "flatbed" && path != "scroll")
            f.Fail("paperPath", "must be \"flatbed\" or \"scroll\"");
        auto& s = d->scanner;
        CopyModel(s.szModelNumber, sizeof s.szModelNumber, d->model);
        s.wLampWarmupTime = flatbed.warmup;
        FillCommon(s, flatbed);
        FillExtents(s, flatbed);
        s.wPaperPath = path == "scroll" ? H_PATH_SCROLL : H_PATH_FLATBED;
        s.wGammaTableSize = static_cast<WORD>(std::min<DWORD>(flatbed.gammaEntries, 0xFFFF));
        s.dwMaxHWRotationBytes =
            static_cast<DWORD>(f.integer("maxHWRotationBytes", 0, 0, 0xFFFFFFFFll));
        d->lidColour = f.colour("lidColour", Sample{});
        if (std::optional<Obj> glass = f.object("glass"))
            d->glass = ReadPlacement(*glass, flatbed.maxW, flatbed.maxH);
        f.finish();
    }

    // Set to the flatbed's fields first, so resolution lists have defaults even when the device
    // has no feeder or adapter section.
    SourceFields adfFields = flatbed, xpaFields = flatbed;
    if (std::optional<Obj> adf = o.object("adf"))
        adfFields = ReadADF(*d, std::move(*adf), flatbed);
    // Can be tested only now, because ReadADF sets hasADF2.
    if (d->scanner.wPaperPath == H_PATH_SCROLL && !d->hasADF2)
        o.Fail("flatbed.paperPath", "a scroll-fed scanner needs an \"adf\" section with IADF2");
    if (std::optional<Obj> xpa = o.object("xpa"))
        xpaFields = ReadXPA(*d, std::move(*xpa), flatbed);

    if (std::optional<Obj> dv = o.object("deviceValues")) {
        d->hasDeviceValues = true;
        BYTE flags = 0;
        if (dv->boolean("scanCounter", true))
            flags |= H_DV_SCAN_COUNT;
        if (dv->boolean("bornOnDate", true))
            flags |= H_DV_BORN_ON_DATE;
        // Both entries exist whatever the flags say, and they are made before "values" is read so
        // that a description can replace their 0.
        d->deviceValues[H_DEVICE_VALUE_SCAN_COUNT] = 0;
        d->deviceValues[H_DEVICE_VALUE_BORN_ON_DATE] = 0;
        if (const JsonValue* values = dv->raw("values")) {
            if (!values->is_object())
                dv->Fail("values", "must map value numbers to values");
            for (const JsonValue::Member& m : values->members()) {
                // JSON member names are strings, so the name is wrapped in a value to go through
                // the number check. "16" and "0x10" therefore name the same entry, and the later
                // one wins.
                const long long id =
                    dv->IntegerValue(JsonValue::String(m.key), "values." + m.key, 0, 0xFFFFFFFFll);
                d->deviceValues[static_cast<DWORD>(id)] = static_cast<DWORD>(
                    dv->IntegerValue(m.value, "values." + m.key, 0, 0xFFFFFFFFll));
            }
        }
        dv->finish();
        // Counted after "values" was read, so added entries are included.
        d->deviceValuesCaps.dwNumValues = static_cast<DWORD>(d->deviceValues.size());
        d->deviceValuesCaps.byFlags = flags;
    }

    if (std::optional<Obj> c = o.object("compression")) {
        d->hasCompression = true;
        auto& r = d->compression;
        r.dwTypesSupported = c->flags("types", H_COMPRESS_NONE, kCompression);
        r.dwDefaultType = c->flags("default", H_COMPRESS_NONE, kCompression);
        r.dwLongevity = c->flags("longevity", H_COMPRESS_WIRE_ONLY, kLongevity);
        r.dwJpegMinLevel = static_cast<DWORD>(c->integer("jpegMinLevel", 0, 0, 100));
        r.dwJpegMaxLevel = static_cast<DWORD>(c->integer("jpegMaxLevel", 100, 0, 100));
        r.dwOptions = c->flags("options", H_COMPRESS_OPT_JPEG_LEVEL, kCompressionOptions);
        r.wMaxHWCompressionRes = Word(*c, "maxHWResolution", 0);
        r.dwNotSupportedColor = c->flags("notSupportedColor", 0, kCompression);
        r.dwNotSupportedGrey = c->flags("notSupportedGrey", 0, kCompression);
        r.dwNotSupportedBW = c->flags("notSupportedBW", 0, kCompression);
        c->finish();
        // A bit test: the default needs at least one bit in common with the supported types.
        if (!(r.dwDefaultType & r.dwTypesSupported))
            o.Fail("compression.default", "is not among the types supported");
        if (r.dwJpegMinLevel > r.dwJpegMaxLevel)
            o.Fail("compression.jpegMinLevel", "is above jpegMaxLevel");
    }

    d->hasLampTimer = o.boolean("lampTimer", false);

    if (std::optional<Obj> p = o.object("controlPanel")) {
        d->hasControlPanel = true;
        auto& r = d->controlPanel;
        r.bHasControlPanel = p->boolean("present", true);
        r.dwSupportedStrings = p->flags("strings", H_PANEL_LCD_LINE1, kPanelStrings);
        r.wMaxPanelStringLength = Word(*p, "maxStringLength", 16);
        r.wDestinationListEntries = Word(*p, "destinations", 0);
        r.wMaxDestinationEntryLength = Word(*p, "maxDestinationLength", 0);
        r.dwSupportedValues = static_cast<DWORD>(p->integer("values", 0, 0, 0xFFFFFFFFll));
        p->finish();
    }

    if (const JsonValue* props = o.raw("hwProperties")) {
        if (!props->is_object())
            o.Fail("hwProperties", "must map property names to values");
        d->hasHWProperty = true;
        for (const JsonValue::Member& m : props->members()) {
            // The JSON type decides the kind of property: "7" in quotes is a string property, a
            // bare 7 a DWORD. Property names are free, so no unknown-key check is made inside this
            // object.
            if (m.value.is_string())
                d->stringProperties[m.key] = m.value.AsString();
            else
                d->dwordProperties[m.key] = static_cast<DWORD>(
                    o.IntegerValue(m.value, "hwProperties." + m.key, 0, 0xFFFFFFFFll));
        }
    }

    if (std::optional<Obj> s = o.object("sensor")) {
        d->hasSensor = true;
        d->sensor.bHasRGBMatrix = s->boolean("rgbMatrix", true);
        size_t i = 0;
        for (Obj& e : s->objects("sensors")) {
            // The record has five sensor slots; the test comes before the slot is written.
            if (i >= 5)
                e.Fail("", "more than 5 sensors");
            d->sensor.sensors[i].dwLocation =
                static_cast<DWORD>(e.integer("location", H_SENSOR_LOC_FLATBED, 0, 0xFFFFFFFFll));
            d->sensor.sensors[i].dwFeatures =
                static_cast<DWORD>(e.integer("features", H_SENSOR_FEAT_COLOR, 0, 0xFFFFFFFFll));
            e.finish();
            ++i;
        }
        // An absent or empty list stands for one colour sensor at the flatbed, so a device with a
        // sensor section reports at least one.
        if (i == 0) {
            d->sensor.sensors[0] = {H_SENSOR_LOC_FLATBED, H_SENSOR_FEAT_COLOR};
            i = 1;
        }
        d->sensor.bySensorCount = static_cast<BYTE>(i);
        s->finish();
    }

    if (std::optional<Obj> r = o.object("reserve")) {
        d->hasReserve = true;
        d->reservationRequired = r->boolean("required", true);
        d->initialUrs = static_cast<DWORD>(r->integer("initialUrs", H_URS_START, 0, 0xFFFFFFFFll));
        if (const JsonValue* seq = r->raw("ursSequence")) {
            if (!seq->is_array())
                r->Fail("ursSequence", "must be a list of URS values");
            for (const JsonValue::Member& m : seq->members())
                d->ursSequence.push_back(
                    static_cast<DWORD>(r->IntegerValue(m.value, "ursSequence", 0, 0xFFFFFFFFll)));
        }
        r->finish();
    }

    if (std::optional<Obj> s = o.object("spf")) {
        d->hasSPF = true;
        // The text needs a higher limit than the 4096 that string() allows by default.
        d->spfText = s->string("text", "", 16 * 1024 * 1024);
        const std::string file = s->string("file", "");
        d->spfEncrypted = s->boolean("encrypted", false);
        s->finish();
        // Text and file exclude each other. The file is read now, so a missing profile makes the
        // whole description fail instead of showing up during a scan.
        if (!file.empty()) {
            if (!d->spfText.empty())
                o.Fail("spf", "has both a text and a file");
            if (!ReadSmallFile(s->ResolvePath(file), kMaxProfileBytes, &d->spfText, &error))
                o.Fail("spf.file", error);
        }
    }

    // Entries default their modes and depths to those of their own source.
    const SourceFields* sources[H_SCAN_METHOD_COUNT] = {&flatbed, &adfFields, &xpaFields,
                                                        &xpaFields};
    if (std::optional<Obj> r = o.object("resolution")) {
        d->hasResolution = true;
        d->resolution[0].bUseLegacyValues = r->boolean("useLegacyValues", false);
        for (int m = 0; m < H_SCAN_METHOD_COUNT; ++m) {
            // Set for all methods, so a record without a list still carries its own method number.
            d->resolution[m].wScanMethod = static_cast<WORD>(m);
            if (std::optional<Obj> list = r->object(kMethodKeys[m]))
                ReadResolutionList(std::move(*list), d->resolution[m], static_cast<WORD>(m),
                                   *sources[m]);
        }
        r->finish();
    }
    // Independent of "resolution": a device may have both families, one or neither.
    if (std::optional<Obj> r = o.object("resccd")) {
        d->hasResCCD = true;
        for (int m = 0; m < H_SCAN_METHOD_COUNT; ++m)
            if (std::optional<Obj> list = r->object(kMethodKeys[m]))
                ReadResCCDList(std::move(*list), d->resCCD[m]);
        r->finish();
    }

    if (std::optional<Obj> e = o.object("events")) {
        d->hasEvents = true;
        d->events.dwAppEvents = e->flags("appEvents", H_EVENT_SW_CANCEL, kAppEvents);
        d->events.dwDriverEvents = e->flags("driverEvents", 0, kDriverEvents);
        e->finish();
    }

    for (Obj& f : o.objects("faults")) d->faults.push_back(ReadFault(std::move(f)));
    d->readDelayMs = static_cast<DWORD>(o.integer("readDelayMs", 0, 0, 600000));
    d->stallReads = o.boolean("stallReads", false);
    d->endPageAfterLines = static_cast<DWORD>(o.integer("endPageAfterLines", 0, 0, 0xFFFFFFFFll));
    d->repeatFirstBand = o.boolean("repeatFirstBand", false);
    d->journalFile = o.string("journalFile", "");
    // Resolved only when named; an empty name stays empty.
    if (!d->journalFile.empty())
        d->journalFile = o.ResolvePath(d->journalFile);
    o.finish();

    // The feeder may be there without IADF2, for example with "interfaces": ["IADF3"], and sheets
    // are refused in that case.
    if (!d->sheets.empty() && !d->hasADF2)
        o.Fail("adf.sheets", "sheets need a feeder (IADF2)");
    return d;
}

// Reads a whole file of at most `limit` bytes; false with *error otherwise.
bool ReadSmallFile(const std::string& path, size_t limit, std::string* out, std::string* error,
                   bool* missing) {
    // Cleared so that an error left by an earlier call is not taken for the reason of this one.
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        const int e = errno;
        // A file that may not be opened for lack of permission counts as missing too, as does a
        // failure that left errno at 0. LoadDescription turns this into NotFound instead of
        // Invalid.
        if (missing)
            *missing = e == ENOENT || e == ENOTDIR || e == EACCES || e == 0;
        *error = "cannot open '" + path + "': " + std::strerror(e ? e : ENOENT);
        return false;
    }
    std::string text;
    char buf[65536];
    // The last read usually comes up short and ends the stream, yet gcount() still tells how many
    // bytes arrived. Appending before the stream is tested again keeps that last part.
    while (in) {
        in.read(buf, sizeof buf);
        text.append(buf, static_cast<size_t>(in.gcount()));
        // Checked after each block, so a huge file is given up at most 64 KiB past the limit. A
        // file of exactly the limit is accepted.
        if (text.size() > limit) {
            *error = "'" + path + "' is larger than " + std::to_string(limit) + " bytes";
            return false;
        }
    }
    // Reaching the end is normal and does not set bad(); a read error does.
    if (in.bad()) {
        *error = "cannot read '" + path + "'";
        return false;
    }
    *out = std::move(text);
    return true;
}

// The base for relative file names: "a/b.json" gives "a", "b.json" gives "." and "/b.json" gives
// "/", where cutting at the slash would leave an empty string.
std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The boundary for exceptions: callers get either a Description or null with *error set, and the
// message begins with the source. On success *error is left as it was.
std::shared_ptr<const Description> ParseDescription(const std::string& text,
                                                    const std::string& source,
                                                    const std::string& baseDir,
                                                    std::string* error) {
    try {
        const JsonValue root = ReadJson(text);
        std::string defaultId = source;
        // The device id defaults to the built-in name without its prefix, or to the full path of
        // the file.
        if (defaultId.rfind("sim:", 0) == 0) {
            defaultId = defaultId.substr(4);
        } else {
            // Two files of one name in different directories are different devices.
            std::error_code ec;
            // Normalising works on the text alone: "/a/./b/../x.json" becomes "/a/x.json", and
            // symbolic links are not followed. If no absolute path can be formed, the source stays
            // the id.
            const auto absolute = std::filesystem::absolute(source, ec);
            if (!ec)
                defaultId = absolute.lexically_normal().string();
        }
        return Parse(root, source, baseDir, defaultId);
    } catch (const json::parse_error& e) {
        *error = source + ": not valid JSON: " + e.what();
    } catch (const ParseError& e) {
        *error = source + ": " + e.what();
    } catch (const std::bad_alloc&) {
        *error = source + ": out of memory";
    } catch (const std::exception& e) {
        *error = source + ": " + e.what();
    }
    return nullptr;
}

LoadResult LoadDescription(const std::string& deviceName, std::shared_ptr<const Description>* out,
                           std::string* error) {
    // A built-in text never changes: it is parsed once per process, however many objects open it.
    static std::mutex builtinMutex;
    // Runs parallel to BuiltinDevices() by index. An empty slot means not parsed yet, or parsing
    // failed.
    static std::vector<std::shared_ptr<const Description>> parsed(BuiltinDevices().size());
    for (size_t i = 0; i < BuiltinDevices().size(); ++i) {
        const BuiltinDevice& b = BuiltinDevices()[i];
        if (deviceName == b.name) {
            // Held during the parse, so threads that open the same device share one result. A
            // failure leaves the slot empty, and the next call parses again and so reports the
            // error again.
            std::lock_guard lock(builtinMutex);
            if (!parsed[i])
                parsed[i] = ParseDescription(b.json, b.name, "", error);
            *out = parsed[i];
            return *out ? LoadResult::Ok : LoadResult::Invalid;
        }
    }
    // The prefix is reserved: an unknown name is never tried as a file. A file with such a name
    // can still be opened as "./sim:name".
    if (deviceName.rfind("sim:", 0) == 0) {
        *error = deviceName + ": no built-in virtual device of that name";
        return LoadResult::NotFound;
    }
    std::string text, problem;
    bool missing = false;
    // Files are read anew on each call, so an edited description takes effect the next time the
    // device is opened.
    if (!ReadSmallFile(deviceName, kMaxDescriptionBytes, &text, &problem, &missing)) {
        *error = deviceName + ": cannot read the device description: " + problem;
        // Separates a device that is not there from one that is there but unusable, such as a file
        // above the size limit.
        return missing ? LoadResult::NotFound : LoadResult::Invalid;
    }
    *out = ParseDescription(text, deviceName, DirectoryOf(deviceName), error);
    return *out ? LoadResult::Ok : LoadResult::Invalid;
}

}  // namespace wren::sim
