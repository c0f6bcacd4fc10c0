// Feeds arbitrary resolution records (they come from the device toolkit) and requests to the
// resolution walks and list building: every walk must end, stay inside the records, and answer a
// zero result for a miss and sorted, distinct lists of at most 25 pairs.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "geometry/resolution_match.h"

namespace {

// Formats every line (so the formats are exercised) and drops it.
class DroppingLog : public CLog {
  public:
    CLogLine* BeginLine(DWORD level) override { return new CLogLine(level); }
    void Commit(CLogLine* line, bool) override { delete line; }
};

template <class T>
void Take(const uint8_t*& data, size_t& size, T* out) {
    std::memset(out, 0, sizeof *out);
    const size_t n = size < sizeof *out ? size : sizeof *out;
    std::memcpy(out, data, n);
    data += n;
    size -= n;
}

void Check(bool condition) {
    if (!condition)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace wren::geometry;
    struct Request {
        LONG resX, resY;
        SCANNER_PARAMETERS params;
    } request;
    static RES_CAPABILITIES current;
    static RESCCD_CAPABILITIES legacy;
    Take(data, size, &request);
    Take(data, size, &current);
    std::memcpy(&legacy, &current, sizeof legacy);  // the same bytes seen as the legacy record

    static DroppingLog log;
    const MatchContext context = MatchContextOf(request.params);
    const ResolutionLists families[] = {{ResolutionFamily::Current, &current, nullptr},
                                        {ResolutionFamily::Legacy, nullptr, &legacy}};
    for (const ResolutionLists& lists : families) {
        DISCRETE_RESCCD result{};
        if (!GetResInfo(lists, context, request.resX, request.resY, &result, log)) {
            const DISCRETE_RESCCD zero{};
            Check(std::memcmp(&result, &zero, sizeof zero) == 0);
        }
        _GEOM_CONTROL geom{};
        FillResLists(lists, &geom);
        Check(geom.listXResSize == geom.listYResSize);
        Check(geom.listXResSize >= 0 && geom.listXResSize <= 25);
        if (lists.family == ResolutionFamily::Current)
            for (LONG i = 1; i < geom.listXResSize; ++i)
                Check(geom.listXRes[i - 1] < geom.listXRes[i] ||
                      (geom.listXRes[i - 1] == geom.listXRes[i] &&
                       geom.listYRes[i - 1] < geom.listYRes[i]));
    }
    return 0;
}
