// Device descriptions: every built-in parses, fields land in their records, and bad input is
// refused with a message that says where and what.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "sim/description.h"
#include "sim/image_source.h"
#include "tests/support/test_support.h"

namespace wren::sim {
namespace {

// Tests how description text becomes a Description record, and how the PNG images it names are
// read. Parse feeds JSON straight to ParseDescription under the name test.json, which the
// bad-input test expects at the front of each message. Tests of built-in names, files on disk and
// sharing go through LoadDescription, which also tells a missing device from an invalid one. The
// image tests at the end write small PNG files, some damaged on purpose, and load them directly or
// through a description. Files go into a temporary directory that each such test creates for
// itself.
std::shared_ptr<const Description> Parse(const std::string& json, std::string* error,
                                         const std::string& baseDir = "") {
    return ParseDescription(json, "test.json", baseDir, error);
}

TEST(Description, EveryBuiltinParses) {
    // Without a minimum count, an empty table would let the loop below pass without checking
    // anything.
    ASSERT_GE(BuiltinDevices().size(), 7u);
    for (const BuiltinDevice& b : BuiltinDevices()) {
        std::shared_ptr<const Description> d;
        std::string error;
        EXPECT_EQ(LoadResult::Ok, LoadDescription(b.name, &d, &error)) << b.name << ": " << error;
    }
}

TEST(Description, BuiltinsCoverTheDeviceKinds) {
    // Each call loads one built-in and returns the shared record; the result code is left to
    // EveryBuiltinParses.
    auto load = [](const char* name) {
        std::shared_ptr<const Description> d;
        std::string error;
        LoadDescription(name, &d, &error);
        return d;
    };
    auto adf = load("sim:adf");
    EXPECT_TRUE(adf->hasADF2 && adf->hasADF3 && adf->hasADF4 && adf->hasControlPanel &&
                adf->hasCompression);
    EXPECT_TRUE(adf->adf2.dwADFOptions & H_ADF_OPT_DUPLEX);
    auto scroll = load("sim:scroll");
    EXPECT_EQ(H_PATH_SCROLL, scroll->scanner.wPaperPath);
    auto photo = load("sim:photo");
    EXPECT_EQ(3, photo->xpa3.wNumTemplates);
    EXPECT_TRUE(photo->scanner.dwScanOptions & H_OPT_IR);
    EXPECT_TRUE(photo->scanner.dwScanModes & H_COLOR_S3L);
    EXPECT_TRUE(load("sim:network")->hasReserve);
    auto legacy = load("sim:legacy");
    // The two kinds of resolution record are present independently of each other: this device has
    // only the resCCD one, and sim:nores below has neither.
    EXPECT_TRUE(legacy->hasResCCD && !legacy->hasResolution);
    auto none = load("sim:nores");
    EXPECT_FALSE(none->hasResCCD || none->hasResolution);
}

// Sections that share a key get different values, such as lampWarmup 12 for the flatbed and 7 for
// the adapter, or rotation 90 for the adapter and 180 for its template. A value that lands in the
// wrong record therefore shows.
TEST(Description, FieldsLandInTheirRecords) {
    std::string error;
    auto d = Parse(R"({
      "model": "T-100",
      "flatbed": {"lampWarmup": 12, "opticalResolution": 2400, "minResolution": 50,
                  "maxWidth": 2550, "maxHeight": 3508, "scanModes": ["COLOR", "BW"],
                  "scanOptions": ["PREVIEW", "IR"], "greyChannels": ["NTSC", "GREY_CCD"],
                  "maxGreyCCDResolution": 300, "colorBits": [8, 16], "greyBits": [8],
                  "gammaEntries": 1024, "gammaMaxValue": 4095, "gammaBytesPerEntry": 2},
      "xpa": {"model": "TMA-2", "lampWarmup": 7, "rotation": 90,
              "templates": [{"type": 5, "rotation": 180, "mirror": true, "maxWidth": 300}]},
      "deviceValues": {"bornOnDate": false, "values": {"1": 99}},
      "compression": {"types": ["NONE", "JPEG"], "default": "JPEG", "jpegMinLevel": 10,
                      "jpegMaxLevel": 80, "maxHWResolution": 600, "notSupportedBW": ["JPEG"]},
      "events": {"appEvents": ["SW_CANCEL"], "driverEvents": ["SCAN", "LAMP_WARMUP"]},
      "resolution": {"useLegacyValues": true,
                     "flatbed": {"discrete": [{"minX": 75, "maxX": 600, "multiplier": 2, "ccd": 2}],
                                 "continuous": [{"min": 50, "max": 1200, "xyEqual": true}]}}
    })",
                   &error);
    ASSERT_TRUE(d) << error;
    EXPECT_STREQ("T-100", d->scanner.szModelNumber);
    EXPECT_EQ(12, d->scanner.wLampWarmupTime);
    EXPECT_EQ(2400, d->scanner.wOpticalResolution);
    // A list of names becomes one mask, with the flag of each name ORed in.
    EXPECT_EQ(H_COLOR | H_BW, d->scanner.dwScanModes);
    EXPECT_EQ(H_OPT_PREVIEW | H_OPT_IR, d->scanner.dwScanOptions);
    EXPECT_EQ(H_GREY_NTSC | H_GREY_CCD, d->scanner.wGreyChannels);
    EXPECT_EQ(300, d->scanner.wMaxGreyCCDResolution);
    // Depths fill the array in the order listed and the rest stays 0: [8, 16] gives 8, 16, 0.
    EXPECT_EQ(16, d->scanner.byColorBitsPerChannel[1]);
    EXPECT_EQ(0, d->scanner.byColorBitsPerChannel[2]);
    EXPECT_EQ(1024u, d->scanner.dwGammaEntriesPerChannel);
    EXPECT_EQ(2, d->scanner.wGammaBytesPerEntry);
    EXPECT_STREQ("TMA-2", d->xpa.szModelNumber);
    EXPECT_EQ(7, d->xpa.wLampWarmupTime);
    EXPECT_EQ(90, d->xpa.wRotation);
    EXPECT_TRUE(d->hasXPA3 && d->hasXPATemplate) << "templates bring the template interfaces";
    // The description gives no templateCount, so the count comes from the length of the templates
    // list, here 1.
    EXPECT_EQ(1, d->xpa3.wNumTemplates);
    EXPECT_EQ(5, d->templates[0].wTemplateType);
    EXPECT_EQ(180, d->templates[0].wRotation);
    EXPECT_EQ(1, d->templates[0].bMirror);
    // Only bornOnDate is switched off and scanCounter is not mentioned, yet its flag is set: the
    // counter is on by default once deviceValues is present.
    EXPECT_EQ(H_DV_SCAN_COUNT, d->deviceValuesCaps.byFlags);
    EXPECT_EQ(99u, d->deviceValues.at(1));
    EXPECT_EQ(H_COMPRESS_JPEG, d->compression.dwDefaultType);
    EXPECT_EQ(80u, d->compression.dwJpegMaxLevel);
    EXPECT_EQ(600, d->compression.wMaxHWCompressionRes);
    EXPECT_EQ(H_COMPRESS_JPEG, d->compression.dwNotSupportedBW);
    // The two event lists have masks of their own, so SW_CANCEL from appEvents must not appear
    // here.
    EXPECT_EQ(H_EVENT_SCAN | H_EVENT_LAMP_WARMUP, d->events.dwDriverEvents);
    const RES_CAPABILITIES& r = d->resolution[0];
    EXPECT_EQ(1u, r.bUseLegacyValues);
    ASSERT_EQ(1, r.wDiscreteResCount);
    EXPECT_EQ(75, r.discrete[0].minX);
    EXPECT_EQ(600, r.discrete[0].maxX);
    EXPECT_EQ(75, r.discrete[0].minY) << "the Y ladder follows X unless given";
    EXPECT_EQ(2, r.discrete[0].multiplier);
    EXPECT_EQ(2, r.discrete[0].numCCDs);
    // The entry names no "bits", so it takes the flatbed's depths. Its modes include BW, which
    // puts depth 1 ahead of the listed 8 and 16.
    EXPECT_EQ(1, r.discrete[0].bitsPerChannel[0]) << "every depth the source offers";
    ASSERT_EQ(1, r.wContinuousResCount);
    EXPECT_EQ(1, r.continuous[0].xyMustBeEqual);
}

// Covers what a resolution entry inherits when it leaves out modes or depths. A bare number such
// as 300 is a whole entry that inherits both. Each list takes its defaults from its own source, so
// the three sources offer different modes and depths.
TEST(Description, ResolutionListsDefaultToTheirSourceAndMayReportOtherCounts) {
    std::string error;
    auto d = Parse(R"({
      "model": "mdl12",
      "flatbed": {"scanModes": ["COLOR", "GREYSCALE", "BW"], "colorBits": [8, 16],
                  "greyBits": [8]},
      "adf": {"scanModes": ["COLOR", "GREYSCALE"], "colorBits": [8], "greyBits": [8]},
      "xpa": {"colorBits": [16], "greyBits": [16]},
      "resolution": {
        "flatbed": {"discrete": [300, {"minX": 0, "maxX": 600, "minY": 0, "maxY": 600,
                                      "multiplier": 2, "bits": []}],
                    "discreteCount": 40, "continuousCount": 3},
        "adf": {"discrete": [300]},
        "xpaNegative": {"discrete": [600]}},
      "resccd": {"adf": {"discrete": [300], "discreteCount": 35}}
    })",
                   &error);
    ASSERT_TRUE(d) << error;
    const RES_CAPABILITIES& flatbed = d->resolution[H_SCAN_METHOD_FLATBED];
    // The reported count is the description's discreteCount, not the number of entries: two are
    // listed and 40 are reported. Code that walks the array cannot take this count as the number
    // of filled entries.
    EXPECT_EQ(40, flatbed.wDiscreteResCount);
    // No continuous list is given at all, and the count is still reported as 3.
    EXPECT_EQ(3, flatbed.wContinuousResCount);
    EXPECT_EQ(H_COLOR | H_GREYSCALE | H_BW, flatbed.discrete[0].scanModes);
    EXPECT_EQ(1, flatbed.discrete[0].bitsPerChannel[0]) << "line art is offered";
    EXPECT_EQ(0, flatbed.discrete[1].minX) << "a ladder may start at 0";
    // An empty "bits" list means no depths, which differs from leaving the key out, as the first
    // entry does.
    EXPECT_EQ(0, flatbed.discrete[1].bitsPerChannel[0]) << "an empty depth list";
    const RES_CAPABILITIES& adf = d->resolution[H_SCAN_METHOD_ADF];
    EXPECT_EQ(1, adf.wDiscreteResCount);
    EXPECT_EQ(H_COLOR | H_GREYSCALE, adf.discrete[0].scanModes) << "the feeder's own modes";
    // The feeder offers no BW, so its depths start at 8 instead of 1, and the second slot stays 0.
    EXPECT_EQ(8, adf.discrete[0].bitsPerChannel[0]);
    EXPECT_EQ(0, adf.discrete[0].bitsPerChannel[1]);
    const RES_CAPABILITIES& negative = d->resolution[H_SCAN_METHOD_XPA_NEGATIVE];
    // The adapter lists no scanModes, and its default is colour alone; giving greyBits does not
    // add greyscale. The xpaNegative list draws on the same "xpa" section.
    EXPECT_EQ(H_COLOR, negative.discrete[0].scanModes) << "the adapter's own modes";
    EXPECT_EQ(16, negative.discrete[0].bitsPerChannel[0]);
    // The resccd lists accept the same override: one entry, 35 reported.
    EXPECT_EQ(35, d->resCCD[H_SCAN_METHOD_ADF].wDiscreteResCount);

    // A minimum of 0 was accepted above because maxX was given too. Alone it leaves the entry
    // without a usable resolution.
    EXPECT_FALSE(
        Parse(R"({"model": "A", "resolution": {"flatbed": {"discrete": [{"minX": 0}]}}})", &error));
    EXPECT_NE(std::string::npos, error.find("needs a resolution")) << error;
}

TEST(Description, BadInputIsRefusedWithWhereAndWhat) {
    // Each text is meant to fail for the one reason its `expected` fragment names, so the
    // misspellings `maxWidht` and `COLOUR` must stay. Several cases sit just past a limit: nine
    // colour depths where eight fit, and 31 discrete resolutions where 30 fit.
    struct Case {
        const char* json;
        const char* expected;  // in the message
    } cases[] = {
        {"", "not valid JSON"},
        {"{\"model\": \"A\",", "not valid JSON"},
        {"[1, 2]", "must be an object"},
        {"{}", "model"},
        {R"({"model": "a-model-number-too-long"})", "longer than 15"},
        {R"({"model": "A", "flatbed": {"maxWidht": 10}})", "flatbed.maxWidht: unknown key"},
        {R"({"model": "A", "flatbed": {"scanModes": ["COLOUR"]}})", "unknown name 'COLOUR'"},
        {R"({"model": "A", "flatbed": {"colorBits": [8, 8, 8, 8, 8, 8, 8, 8, 8]}})", "more than 8"},
        {R"({"model": "A", "flatbed": {"opticalResolution": 70000}})", "outside"},
        {R"({"model": "A", "flatbed": {"minResolution": 900, "opticalResolution": 600}})",
         "above the maximum"},
        {R"({"model": "A", "xpa": {"templateCount": 3, "templates": [{"type": 1}]}})",
         "templateCount: 3 does not match the 1 templates"},
        {R"({"model": "A", "xpa": {"templates": [{"type": 1}], "interfaces": ["IXPA"]}})",
         "templates need IXPA3"},
        {R"({"model": "A", "flatbed": {"glass": {"image": "missing.png"}}})", "missing.png"},
        {R"({"model": "A", "flatbed": {"glass": {"chart": "plaid"}}})", "unknown chart"},
        {R"({"model": "A", "flatbed": {"glass": {}}})", "needs an \"image\""},
        {R"({"model": "A", "flatbed": {"paperPath": "scroll"}})", "scroll-fed scanner needs"},
        {R"({"model": "A", "adf": {"interfaces": ["IADF9"]}})", "unknown interface"},
        {R"({"model": "A", "compression": {"types": ["NONE"], "default": "JPEG"}})",
         "compression.default"},
        {R"({"model": "A", "resolution": {"flatbed": {"discrete": [1,2,3,4,5,6,7,8,9,10,11,12,13,
           14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31]}}})",
         "more than 30"},
        {R"({"model": "A", "resolution": {"flatbed": {"continuous": [{"min": 600, "max": 300}]}}})",
         "minimum above its maximum"},
        {R"({"model": "A", "faults": [{"nth": 2}]})", "faults[0].op"},
        {R"({"model": "A", "deviceValues": {"values": {"x": 1}}})", "not a number"},
        {R"({"model": "A", "adf": {"sheets": [{"image": "gone.png"}]}})", "gone.png"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(Parse(c.json, &error)) << c.json;
        // With a start position of 0, rfind can match only at the beginning, so a result of 0
        // means that the message starts with the document's name.
        EXPECT_EQ(0u, error.rfind("test.json: ", 0)) << error;
        EXPECT_NE(std::string::npos, error.find(c.expected)) << c.json << "\n -> " << error;
    }
}

// Every object that opens a built-in device shares one parse of its text; a description file is
// read again by every load, so that an edited file is what the next open sees.
TEST(Description, BuiltinsAreParsedOnceAndFilesOnEveryLoad) {
    std::shared_ptr<const Description> first, second;
    std::string error;
    ASSERT_EQ(LoadResult::Ok, LoadDescription("sim:flatbed", &first, &error)) << error;
    ASSERT_EQ(LoadResult::Ok, LoadDescription("sim:flatbed", &second, &error)) << error;
    // Comparing shared pointers compares addresses, so this asks for the very same object, not
    // merely equal contents.
    EXPECT_EQ(first, second);
    ASSERT_EQ(LoadResult::Ok, LoadDescription("sim:adf", &second, &error)) << error;
    // A different name must give a different object, which a cache that ignored the name would
    // fail.
    EXPECT_NE(first, second);

    wren::test::TempDir dir;
    std::ofstream(dir.file("dev.json")) << R"({"model": "BEFORE"})";
    ASSERT_EQ(LoadResult::Ok, LoadDescription(dir.file("dev.json"), &first, &error)) << error;
    // The temporary stream closes at the end of the statement, so the new text is completely
    // written before the next load reads it.
    std::ofstream(dir.file("dev.json")) << R"({"model": "AFTER"})";
    ASSERT_EQ(LoadResult::Ok, LoadDescription(dir.file("dev.json"), &second, &error)) << error;
    // The earlier record keeps its old text after the reload. A load builds a new Description and
    // leaves one that is still held as it was.
    EXPECT_EQ("BEFORE", first->model);
    EXPECT_EQ("AFTER", second->model);
}

TEST(Description, FilesResolveBesideTheDescription) {
    wren::test::TempDir dir;
    std::ofstream(dir.file("profile.txt")) << "[VERSION]\n3.5\n";
    // The profile is named without a directory, so it is found only if the name is resolved
    // against the directory of dev.json rather than the working directory.
    std::ofstream(dir.file("dev.json")) << R"({"model": "F", "spf": {"file": "profile.txt"}})";
    std::shared_ptr<const Description> d;
    std::string error;
    ASSERT_EQ(LoadResult::Ok, LoadDescription(dir.file("dev.json"), &d, &error)) << error;
    EXPECT_EQ("[VERSION]\n3.5\n", d->spfText);
    EXPECT_EQ(dir.file("dev.json"), d->id) << "a file's identity is its path";

    // An absent file and an unknown built-in name both give NotFound. A file that exists but
    // cannot be used gives Invalid, as the damaged images further down show.
    EXPECT_EQ(LoadResult::NotFound, LoadDescription(dir.file("none.json"), &d, &error));
    EXPECT_NE(std::string::npos, error.find("none.json"));
    EXPECT_EQ(LoadResult::NotFound, LoadDescription("sim:unknown", &d, &error));
}

}  // namespace
}  // namespace wren::sim

namespace wren::sim {
namespace {

TEST(ImageFiles, PngKeepsItsResolutionAndTakesAnInfraredImage) {
    wren::test::TempDir dir;
    // Two rows of two RGB pixels, so row 1 starts at the seventh value, 70.
    std::vector<uint8_t> rgb = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    std::vector<uint8_t> ir = {200, 200, 200, 5, 5, 5, 77, 77, 77, 255, 255, 255};
    std::string error;
    ASSERT_TRUE(WritePng(dir.file("c.png"), 2, 2, rgb, 600, &error)) << error;
    ASSERT_TRUE(WritePng(dir.file("i.png"), 2, 2, ir, 600, &error)) << error;
    // A resolution of 0 leaves the choice to the file. The infrared image is a second PNG whose
    // grey level becomes the `ir` part of each sample.
    auto image = LoadPng(dir.file("c.png"), 0, dir.file("i.png"), &error);
    ASSERT_TRUE(image) << error;
    // PNG stores resolution in whole pixels per metre: 600 dpi becomes 23622, which converts back
    // to 599.9988. Reading exactly 600 therefore needs rounding, not truncation.
    EXPECT_EQ(600, image->dpiX());
    Sample row[2];
    image->ReadRow(1, row);
    // Multiplying by 257 spreads 8 bits over the full 16-bit range: 0 stays 0, 255 becomes 65535,
    // and 70 becomes 17990.
    EXPECT_EQ(70 * 257, row[0].r);
    EXPECT_EQ(120 * 257, row[1].b);
    EXPECT_EQ(77 * 257, row[0].ir);
    EXPECT_EQ(255 * 257, row[1].ir);
    EXPECT_EQ(150, LoadPng(dir.file("c.png"), 150, "", &error)->dpiX()) << "the description wins";

    ASSERT_TRUE(WritePng(dir.file("small.png"), 1, 1, {1, 2, 3}, 600, &error));
    // The infrared image must match the main image in size, here 1 x 1 against 2 x 2, since each
    // sample takes its `ir` from the same position.
    EXPECT_FALSE(LoadPng(dir.file("c.png"), 0, dir.file("small.png"), &error));
    EXPECT_NE(std::string::npos, error.find("not the size")) << error;
    std::ofstream(dir.file("fake.png")) << "not a png at all";
    EXPECT_FALSE(LoadPng(dir.file("fake.png"), 0, "", &error));
    EXPECT_NE(std::string::npos, error.find("not a PNG")) << error;
}

// The bytes of a PNG file, and the file with its header's height replaced (CRC mended), so that
// the header promises more rows than the image data holds.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // istreambuf_iterator hands over raw bytes. istream_iterator would skip those that look like
    // white space and corrupt the copy.
    return std::string(std::istreambuf_iterator<char>(in), {});
}
// The CRC-32 that PNG chunks use, computed bit by bit over `count` bytes from `from`. The caller
// must keep that range inside the string, as the loop does not check it.
uint32_t Crc32(const std::string& bytes, size_t from, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = from; i < from + count; ++i) {
        // The cast matters where char is signed: a byte such as 0x89 would otherwise be
        // sign-extended and disturb the upper 24 bits of the CRC.
        crc ^= static_cast<uint8_t>(bytes[i]);
        // 0u - (crc & 1) is all ones when the low bit is set and 0 otherwise, so the polynomial is
        // applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}
std::string WithHeight(std::string png, uint32_t height) {
    // The height lies at byte 20: 8 bytes of signature, 4 of chunk length, 4 of type and 4 of
    // width come before it. It is stored high byte first, so 600 is written as 00 00 02 58.
    for (int i = 0; i < 4; ++i) png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    // Must follow the change of height, because the checksum covers it.
    const uint32_t crc = Crc32(png, 12, 17);  // chunk type and the 13 bytes of IHDR
    // The stored CRC follows the range just summed: 12 + 17 = 29. With a stale CRC, a reader could
    // refuse the header itself and never get to the short image data.
    for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

// A description whose image has too little image data fails to load and leaves nothing behind
// (the sanitizer build checks for leaks): a header taller than the data, a file cut short, as
// the glass and as the infrared image.
TEST(ImageFiles, PngWithTooLittleImageDataFailsTheDescription) {
    wren::test::TempDir dir;
    std::string error;
    std::vector<uint8_t> rgb(40 * 6 * 3, 128);
    ASSERT_TRUE(WritePng(dir.file("good.png"), 40, 6, rgb, 300, &error)) << error;
    const std::string good = ReadAll(dir.file("good.png"));
    std::ofstream(dir.file("tall.png"), std::ios::binary) << WithHeight(good, 600);
    // The closing IEND chunk takes 12 bytes, so cutting 30 also removes 18 bytes from the chunk
    // before it.
    std::ofstream(dir.file("cut.png"), std::ios::binary) << good.substr(0, good.size() - 30);
    // The undamaged file loads, so the failures below come from the changes made to it and not
    // from WritePng.
    ASSERT_TRUE(LoadPng(dir.file("good.png"), 0, "", &error)) << error;
    // The last case pairs an intact glass image with a damaged infrared one, so the failure comes
    // after the first image was acceptable.
    for (const char* glass : {R"({"image": "tall.png"})", R"({"image": "cut.png"})",
                              R"({"image": "good.png", "ir": "tall.png"})"}) {
        std::ofstream(dir.file("dev.json"))
            << R"({"model": "P", "flatbed": {"glass": )" << glass << "}}";
        std::shared_ptr<const Description> d;
        EXPECT_EQ(LoadResult::Invalid, LoadDescription(dir.file("dev.json"), &d, &error)) << glass;
        EXPECT_NE(std::string::npos, error.find("cannot read")) << glass << " -> " << error;
    }
}

}  // namespace
}  // namespace wren::sim
