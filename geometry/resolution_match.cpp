// Resolution matching, in the order the walks run:
//
//   GetResInfo
//     current family (IResolution)      legacy family (IResCCD)
//       1. continuous ranges              1. continuous ranges
//       2. discrete entries and ladders   2. discrete entries
//       3. end-of-list pass (last entry)  3. the last entry
//
// The discrete lists are taken to be in ascending order: the first entry at or above the request
// in both axes is the nearest match, and the last (largest) entry is the fallback for a request
// above every entry. The current family also checks an entry's scan modes and bit depths against
// the scan parameter record once it has been set up.
//
// All lines are written at level 0x40.
#include "geometry/resolution_match.h"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace wren::geometry {
namespace {

constexpr DWORD kLevel = 0x40;
constexpr int kMaxEntries = H_MAX_RES_ENTRIES;  // entries of a list that are looked at
constexpr int kMaxListed = 25;                  // entries of a caller's resolution list

int Clip(WORD count) {
    return std::min<int>(count, kMaxEntries);
}

bool Fits(LONG res, int low, int high) {
    return low <= res && res <= high;
}

// The steps of a ladder entry: (minX, minY), then each coordinate times the multiplier, capped
// at its top, up to the top step (maxX, maxY). A step that would not grow (a multiplier of 1, a
// start of 0) is followed by the top step itself, so every ladder ends: such a ladder yields its
// start and its top.
class Ladder {
  public:
    explicit Ladder(const DISCRETE_RESOLUTION2& entry)
        : entry_(entry), x_(entry.minX), y_(entry.minY) {}

    int x() const { return x_; }
    int y() const { return y_; }
    bool AtTop() const { return x_ == entry_.maxX && y_ == entry_.maxY; }

    void Next() {
        // 64 bits: a WORD times a WORD overflows a 32-bit signed product.
        const std::int64_t m = entry_.multiplier;
        int nx = static_cast<int>(std::min<std::int64_t>(x_ * m, entry_.maxX));
        int ny = static_cast<int>(std::min<std::int64_t>(y_ * m, entry_.maxY));
        if (nx == x_ && ny == y_) {
            nx = entry_.maxX;
            ny = entry_.maxY;
        }
        x_ = nx;
        y_ = ny;
    }

  private:
    const DISCRETE_RESOLUTION2& entry_;
    int x_;
    int y_;
};

void SetResult(DISCRETE_RESCCD* result, int x, int y, BYTE ccd) {
    result->x = static_cast<WORD>(x);
    result->y = static_cast<WORD>(y);
    result->ccd = ccd;
    result->pad = 0;
}

// The current family's walks: the request, what entries are validated against, the log.
class CurrentWalk {
  public:
    CurrentWalk(const RES_CAPABILITIES& record, const MatchContext& context, LONG resX, LONG resY,
                DISCRETE_RESCCD* result, CLog& log)
        : record_(record),
          context_(context),
          validate_(context.xResolution != 0),
          resX_(resX),
          resY_(resY),
          result_(result),
          log_(log) {}

    bool Run() {
        log_.LogF(kLevel, "*** Walking IResolution lists ***");
        if (validate_)
            log_.LogF(kLevel, "IResolution: validating res %d,%d for mode %s at %d bitdepth",
                      static_cast<int>(resX_), static_cast<int>(resY_),
                      ScanModeName(context_.scanMode), static_cast<int>(context_.bitsPerChannel));
        return Continuous() || Discrete();
    }

  private:
    // An entry's scan modes (when validating) and its bit-depth list. The list ends at its
    // first 0, so an entry whose list is empty is refused even when everything is accepted.
    bool Accepts(DWORD scanModes, const BYTE (&bits)[8]) const {
        if (validate_ && (scanModes & context_.scanMode) == 0)
            return false;
        for (BYTE depth : bits) {
            if (depth == 0)
                return false;
            if (!validate_ || depth == context_.bitsPerChannel)
                return true;
        }
        return false;
    }

    bool Continuous() {
        for (int i = 0; i < Clip(record_.wContinuousResCount); ++i) {
            const CONTINUOUS_RESOLUTION2& e = record_.continuous[i];
            if (e.xyMustBeEqual && resX_ != resY_)
                continue;
            if (!Fits(resX_, e.minX, e.maxX) || !Fits(resY_, e.minY, e.maxY))
                continue;
            log_.LogF(kLevel, "Cont Res Match list element %d", i);
            if (!Accepts(e.scanModes, e.bitsPerChannel))
                continue;
            log_.LogF(kLevel, "Exact Cont Res Match element %d", i);
            // A range keeps the request itself, not snapped to a grid.
            SetResult(result_, resX_, resY_, e.numCCDs);
            return true;
        }
        return false;
    }

    bool Discrete() {
        const int n = Clip(record_.wDiscreteResCount);
        if (n == 0)
            return false;
        for (int i = 0; i < n; ++i) {
            const DISCRETE_RESOLUTION2& e = record_.discrete[i];
            if (e.multiplier == 0 ? Single(e, i) : WalkLadder(e, i, false))
                return true;
        }
        return EndOfList(n - 1);
    }

    bool Single(const DISCRETE_RESOLUTION2& e, int i) {
        if (resX_ > e.minX || resY_ > e.minY)
            return false;
        log_.LogF(kLevel, "Discrete Res Match list element %d", i);
        if (!Accepts(e.scanModes, e.bitsPerChannel))
            return false;
        log_.LogF(kLevel, "Exact discrete Res Match list element %d", i);
        SetResult(result_, e.minX, e.minY, e.numCCDs);
        return true;
    }

    // The first step at or above the request is the candidate; a refused candidate ends the
    // entry. On the end-of-list pass the top step is taken without validation.
    bool WalkLadder(const DISCRETE_RESOLUTION2& e, int i, bool endOfList) {
        if (resX_ > e.maxX || resY_ > e.maxY || e.minX > e.maxX)
            return false;
        for (Ladder step(e);; step.Next()) {
            if (step.y() > e.maxY)
                return false;
            if (endOfList && step.AtTop()) {
                log_.LogF(kLevel, "Discrete Res multiplier, end of list, using element %d (%d,%d)",
                          i, e.maxX, e.maxY);
                SetResult(result_, e.maxX, e.maxY, e.numCCDs);
                return true;
            }
            log_.LogF(kLevel, "Discrete Res multiplier, trying (%d,%d)", step.x(), step.y());
            if (resX_ <= step.x() && resY_ <= step.y()) {
                log_.LogF(kLevel, "Discrete Res (multiplier) Match list element %d, (%d,%d)", i,
                          step.x(), step.y());
                if (!Accepts(e.scanModes, e.bitsPerChannel))
                    return false;
                log_.LogF(kLevel, "Exact Discrete Res (multiplier) Match list element %d, (%d, %d)",
                          i, step.x(), step.y());
                SetResult(result_, step.x(), step.y(), e.numCCDs);
                return true;
            }
            if (step.AtTop())
                return false;
        }
    }

    // The request lies above every entry (or no entry was accepted): the last entry's top.
    bool EndOfList(int last) {
        const DISCRETE_RESOLUTION2& e = record_.discrete[last];
        if (e.multiplier != 0)
            return WalkLadder(e, last, true);
        log_.LogF(kLevel, "Discrete Res, end of list, using element %d", last);
        SetResult(result_, e.maxX, e.maxY, e.numCCDs);
        return true;
    }

    const RES_CAPABILITIES& record_;
    const MatchContext& context_;
    const bool validate_;
    const LONG resX_;
    const LONG resY_;
    DISCRETE_RESCCD* result_;
    CLog& log_;
};

// The legacy family: no validation, no ladders.
bool LegacyWalk(const RESCCD_CAPABILITIES& record, LONG resX, LONG resY, DISCRETE_RESCCD* result,
                CLog& log) {
    log.LogF(kLevel, "*** Walking IResCCD lists ***");
    for (int i = 0; i < Clip(record.wContinuousResCount); ++i) {
        const CONTINUOUS_RESCCD& e = record.continuous[i];
        if (e.xySame && resX != resY)
            continue;
        if (Fits(resX, e.minX, e.maxX) && Fits(resY, e.minY, e.maxY)) {
            log.LogF(kLevel, "Cont Res Match list element %d", i);
            SetResult(result, resX, resY, e.ccd);
            return true;
        }
    }
    const int n = Clip(record.wDiscreteResCount);
    if (n == 0)
        return false;
    for (int i = 0; i < n; ++i) {
        const DISCRETE_RESCCD& e = record.discrete[i];
        if (resX <= e.x && resY <= e.y) {
            log.LogF(kLevel, "Discrete Res Match list element %d", i);
            SetResult(result, e.x, e.y, e.ccd);
            return true;
        }
    }
    log.LogF(kLevel, "Discrete Res, end of list, using element %d", n - 1);
    const DISCRETE_RESCCD& e = record.discrete[n - 1];
    SetResult(result, e.x, e.y, e.ccd);
    return true;
}

void StoreLists(_GEOM_CONTROL* geom, const std::vector<std::pair<int, int>>& pairs) {
    const int count = std::min<int>(static_cast<int>(pairs.size()), kMaxListed);
    for (int i = 0; i < count; ++i) {
        geom->listXRes[i] = pairs[i].first;
        geom->listYRes[i] = pairs[i].second;
    }
    geom->listXResSize = count;
    geom->listYResSize = count;
}

}  // namespace

int SelectScanMethod(const _SCAN_PROPS_4& props) {
    if (props.useXPA)
        return props.photoNegative ? H_SCAN_METHOD_XPA_NEGATIVE : H_SCAN_METHOD_XPA_POSITIVE;
    if (props.useADF)
        return H_SCAN_METHOD_ADF;
    return H_SCAN_METHOD_FLATBED;
}

MatchContext MatchContextOf(const SCANNER_PARAMETERS& params) {
    return MatchContext{params.ScanMode, params.BitsPerChannel, params.XResolution};
}

const char* ScanModeName(DWORD scanMode) {
    switch (scanMode) {
        case H_COLOR:
            return "H_COLOR";
        case H_GREYSCALE:
            return "H_GREYSCALE";
        case H_BW:
            return "H_BW";
        case H_COLOR_S3L:
            return "H_COLOR_S3L";
        case H_COLOR_S3L_RAW:
            return "H_COLOR_S3L_RAW";
        default:
            return "Unknown";
    }
}

bool GetResInfo(const ResolutionLists& lists, const MatchContext& context, LONG resX, LONG resY,
                DISCRETE_RESCCD* result, CLog& log) {
    if (!result)
        return false;
    *result = {};
    log.LogF(kLevel, "Looking for best match for resX=%d and resY=%d", static_cast<int>(resX),
             static_cast<int>(resY));

    bool found = false;
    if (lists.family == ResolutionFamily::Current && lists.current)
        found = CurrentWalk(*lists.current, context, resX, resY, result, log).Run();
    else if (lists.family == ResolutionFamily::Legacy && lists.legacy)
        found = LegacyWalk(*lists.legacy, resX, resY, result, log);
    if (!found) {
        *result = {};
        return false;
    }
    log.LogF(kLevel, "Match found: resX=%d and resY=%d", result->x, result->y);
    return true;
}

void FillResLists(const ResolutionLists& lists, _GEOM_CONTROL* geom) {
    std::vector<std::pair<int, int>> pairs;
    if (lists.family == ResolutionFamily::Current && lists.current) {
        const RES_CAPABILITIES& record = *lists.current;
        for (int i = 0; i < Clip(record.wDiscreteResCount); ++i) {
            const DISCRETE_RESOLUTION2& e = record.discrete[i];
            if (e.multiplier == 0) {
                pairs.emplace_back(e.minX, e.minY);
                continue;
            }
            if (e.minX > e.maxX || e.minY > e.maxY)
                continue;
            for (Ladder step(e);; step.Next()) {
                pairs.emplace_back(step.x(), step.y());
                if (step.AtTop())
                    break;
            }
        }
        std::sort(pairs.begin(), pairs.end());
        pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    } else if (lists.family == ResolutionFamily::Legacy && lists.legacy) {
        const RESCCD_CAPABILITIES& record = *lists.legacy;
        for (int i = 0; i < Clip(record.wDiscreteResCount); ++i)
            pairs.emplace_back(record.discrete[i].x, record.discrete[i].y);
    }
    StoreLists(geom, pairs);
}

}  // namespace wren::geometry
