/*
 * Keeps the option values of one device, publishes them as SANE descriptors and turns them into a
 * page request and estimated scan parameters. The constructor builds the name lists, fills the
 * descriptors once and applies the first source. After that a change of mode or source runs
 * ApplySource again, which renews the lists, ranges and limits the other values depend on. The
 * descriptors point into the object's own lists and ranges, so pointer and storage must be kept in
 * step. Gets and sets both enter through Control, which checks the request before Set adjusts and
 * stores a value.
 */
#include "sane/options.h"

#include <sane/saneopts.h>

#include <strings.h>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace wren::sanebackend {
namespace {

using frontend::ScanMode;
using frontend::ScanSource;

constexpr SANE_Int kSettable = SANE_CAP_SOFT_SELECT | SANE_CAP_SOFT_DETECT;
// The size announced for the string options, terminator included. Control copies names into the
// caller's buffer with strcpy, so a mode or source name may have at most 31 characters.
constexpr SANE_Int kMaxStringSize = 32;

SANE_Fixed MmFixed(double mm) {
    return SANE_FIX(mm);
}

// The word of `list` (count first) nearest to `value`.
SANE_Word Nearest(const std::vector<SANE_Word>& list, SANE_Word value) {
    // list[0] is the count, so at least one entry must follow it. The strict comparison keeps the
    // earlier entry on a tie: 12 against {2, 8, 16} is 4 away from both and gives 8.
    SANE_Word best = list[1];
    for (size_t i = 1; i < list.size(); ++i)
        if (std::abs(static_cast<long>(list[i]) - value) <
            std::abs(static_cast<long>(best) - value))
            best = list[i];
    return best;
}

SANE_Word Clamp(const SANE_Range& range, SANE_Word value) {
    SANE_Word v = std::clamp(value, range.min, range.max);
    if (range.quant > 0) {
        // Rounds to the nearest step counted from min: with min 0 and quant 10, 47 becomes (47 +
        // 5) / 10 * 10 = 50. A quant of 0 means no steps and would divide by zero here.
        v = range.min + (v - range.min + range.quant / 2) / range.quant * range.quant;
        // Rounding up can pass a max that lies between steps: with quant 10 and max 95, 95 becomes
        // 100 and is brought back to 95.
        v = std::min(v, range.max);
    }
    return v;
}

ScanMode ModeOf(const std::string& name) {
    if (name == SANE_VALUE_SCAN_MODE_GRAY)
        return ScanMode::Gray;
    if (name == SANE_VALUE_SCAN_MODE_LINEART)
        return ScanMode::Lineart;
    // Names reach this point from modeNames_, so the one left over is colour.
    return ScanMode::Color;
}

}  // namespace

// The name lists must be complete before Describe runs, because it stores their data() pointers
// and a later push_back could move the storage.
OptionSet::OptionSet(std::vector<SourceCaps> sources, bool colour) : sources_(std::move(sources)) {
    if (colour)
        modeNames_.push_back(SANE_VALUE_SCAN_MODE_COLOR);
    modeNames_.push_back(SANE_VALUE_SCAN_MODE_GRAY);
    modeNames_.push_back(SANE_VALUE_SCAN_MODE_LINEART);
    // SANE string lists end with a null entry; code that walks these vectors has to skip it.
    modeNames_.push_back(nullptr);
    // The first name is the default: colour where the device has it, else gray. It is set before
    // ApplySource, which reads the mode to decide whether depth is active.
    mode_ = modeNames_[0];
    for (const SourceCaps& s : sources_) sourceNames_.push_back(SourceName(s.source));
    sourceNames_.push_back(nullptr);
    Describe();
    ApplySource(0);
    tlX_ = tlY_ = 0;
    // The window starts as the whole area of the first source, which is known only after
    // ApplySource has set the ranges.
    brX_ = xRange_.max;
    brY_ = yRange_.max;
}

// Fills the parts of the descriptors that do not depend on the source. The constraints of depth
// and resolution get their data in ApplySource, so the descriptors are not usable until that has
// run too.
void OptionSet::Describe() {
    auto& d = descriptors_;
    // Without SANE_CAP_SOFT_SELECT this option can be read but not set; Control turns a set
    // request away.
    d[kOptionCount] = {SANE_NAME_NUM_OPTIONS, SANE_TITLE_NUM_OPTIONS, SANE_DESC_NUM_OPTIONS,
                       SANE_TYPE_INT,         SANE_UNIT_NONE,         sizeof(SANE_Word),
                       SANE_CAP_SOFT_DETECT,  SANE_CONSTRAINT_NONE,   {}};
    d[kStandardGroup] = {SANE_NAME_STANDARD,
                         SANE_TITLE_STANDARD,
                         "",
                         SANE_TYPE_GROUP,
                         SANE_UNIT_NONE,
                         0,
                         0,
                         SANE_CONSTRAINT_NONE,
                         {}};
    d[kMode] = {SANE_NAME_SCAN_MODE,
                SANE_TITLE_SCAN_MODE,
                SANE_DESC_SCAN_MODE,
                SANE_TYPE_STRING,
                SANE_UNIT_NONE,
                kMaxStringSize,
                kSettable,
                SANE_CONSTRAINT_STRING_LIST,
                {}};
    d[kMode].constraint.string_list = modeNames_.data();
    d[kDepth] = {SANE_NAME_BIT_DEPTH,
                 SANE_TITLE_BIT_DEPTH,
                 SANE_DESC_BIT_DEPTH,
                 SANE_TYPE_INT,
                 SANE_UNIT_BIT,
                 sizeof(SANE_Word),
                 kSettable,
                 SANE_CONSTRAINT_WORD_LIST,
                 {}};
    // The word list type is only a start value: ApplySource replaces both the type and the
    // pointer, as a source may have a range instead.
    d[kResolution] = {SANE_NAME_SCAN_RESOLUTION,
                      SANE_TITLE_SCAN_RESOLUTION,
                      SANE_DESC_SCAN_RESOLUTION,
                      SANE_TYPE_INT,
                      SANE_UNIT_DPI,
                      sizeof(SANE_Word),
                      kSettable,
                      SANE_CONSTRAINT_WORD_LIST,
                      {}};
    d[kSource] = {SANE_NAME_SCAN_SOURCE,
                  SANE_TITLE_SCAN_SOURCE,
                  SANE_DESC_SCAN_SOURCE,
                  SANE_TYPE_STRING,
                  SANE_UNIT_NONE,
                  kMaxStringSize,
                  kSettable,
                  SANE_CONSTRAINT_STRING_LIST,
                  {}};
    d[kSource].constraint.string_list = sourceNames_.data();
    d[kPreview] = {SANE_NAME_PREVIEW, SANE_TITLE_PREVIEW,   SANE_DESC_PREVIEW,
                   SANE_TYPE_BOOL,    SANE_UNIT_NONE,       sizeof(SANE_Word),
                   kSettable,         SANE_CONSTRAINT_NONE, {}};
    d[kGeometryGroup] = {SANE_NAME_GEOMETRY,
                         SANE_TITLE_GEOMETRY,
                         "",
                         SANE_TYPE_GROUP,
                         SANE_UNIT_NONE,
                         0,
                         0,
                         SANE_CONSTRAINT_NONE,
                         {}};
    // Each corner points at a range member, not at a copy. ApplySource assigns new limits to the
    // same members, so these four descriptors follow the source without being touched again.
    const struct {
        OptionIndex index;
        const char *name, *title, *desc;
        const SANE_Range* range;
    } corners[] = {
        {kTopLeftX, SANE_NAME_SCAN_TL_X, SANE_TITLE_SCAN_TL_X, SANE_DESC_SCAN_TL_X, &xRange_},
        {kTopLeftY, SANE_NAME_SCAN_TL_Y, SANE_TITLE_SCAN_TL_Y, SANE_DESC_SCAN_TL_Y, &yRange_},
        {kBottomRightX, SANE_NAME_SCAN_BR_X, SANE_TITLE_SCAN_BR_X, SANE_DESC_SCAN_BR_X, &xRange_},
        {kBottomRightY, SANE_NAME_SCAN_BR_Y, SANE_TITLE_SCAN_BR_Y, SANE_DESC_SCAN_BR_Y, &yRange_},
    };
    for (const auto& c : corners) {
        d[c.index] = {c.name,
                      c.title,
                      c.desc,
                      SANE_TYPE_FIXED,
                      SANE_UNIT_MM,
                      sizeof(SANE_Word),
                      kSettable,
                      SANE_CONSTRAINT_RANGE,
                      {}};
        d[c.index].constraint.range = c.range;
    }
}

// The lists and ranges of source `index`; values that no longer fit are moved inside.
void OptionSet::ApplySource(size_t index) {
    sourceIndex_ = index;
    const SourceCaps& s = sources_[index];
    // The first word is the count: {1, 8} offers only 8 bits, {2, 8, 16} offers 8 and 16.
    depthList_ = {1, 8};
    if (s.deep)
        depthList_ = {2, 8, 16};
    // Taken again after each assignment, since the vector may have moved its storage.
    descriptors_[kDepth].constraint.word_list = depthList_.data();
    if (!s.resolutions.empty()) {
        resolutionList_ = {static_cast<SANE_Word>(s.resolutions.size())};
        // Resolutions 75, 150 and 300 become the list 3, 75, 150, 300. A current value of 200 then
        // moves to 150, which is 50 away against 100 for 300.
        resolutionList_.insert(resolutionList_.end(), s.resolutions.begin(), s.resolutions.end());
        descriptors_[kResolution].constraint_type = SANE_CONSTRAINT_WORD_LIST;
        descriptors_[kResolution].constraint.word_list = resolutionList_.data();
        resolution_ = Nearest(resolutionList_, resolution_);
    } else {
        // The upper limit is never below the lower one, as std::clamp in Clamp requires. The quant
        // of 1 allows every whole dpi value.
        resolutionRange_ = {s.minResolution, std::max(s.minResolution, s.maxResolution), 1};
        descriptors_[kResolution].constraint_type = SANE_CONSTRAINT_RANGE;
        descriptors_[kResolution].constraint.range = &resolutionRange_;
        resolution_ = Clamp(resolutionRange_, resolution_);
    }
    // The search skips the count, which is not a depth. A depth of 16 falls back to 8 when the new
    // source is not deep; 8 is in both lists.
    if (std::find(depthList_.begin() + 1, depthList_.end(), depth_) == depthList_.end())
        depth_ = 8;
    xRange_ = {0, MmFixed(s.widthMm), 0};
    yRange_ = {0, MmFixed(s.heightMm), 0};
    // A corner at the far edge of the old area stays at the far edge of the new one.
    for (SANE_Fixed* v : {&tlX_, &brX_}) *v = std::min(*v, xRange_.max);
    for (SANE_Fixed* v : {&tlY_, &brY_}) *v = std::min(*v, yRange_.max);
    // Depth has no meaning for line art: one bit.
    if (ModeOf(mode_) == ScanMode::Lineart)
        descriptors_[kDepth].cap |= SANE_CAP_INACTIVE;
    else
        descriptors_[kDepth].cap &= ~SANE_CAP_INACTIVE;
}

const SANE_Option_Descriptor* OptionSet::Descriptor(SANE_Int option) const {
    if (option < 0 || option >= kNumOptions)
        return nullptr;
    return &descriptors_[option];
}

// Clears info first, so a refused request reports no changes. Groups, automatic settings and null
// values are refused before the action is looked at.
SANE_Status OptionSet::Control(SANE_Int option, SANE_Action action, void* value, SANE_Int* info) {
    if (info)
        *info = 0;
    if (option < 0 || option >= kNumOptions)
        return SANE_STATUS_INVAL;
    const SANE_Option_Descriptor& d = descriptors_[option];
    if (d.type == SANE_TYPE_GROUP)
        return SANE_STATUS_INVAL;
    if (action == SANE_ACTION_SET_AUTO)
        return SANE_STATUS_INVAL;  // no option has an automatic setting
    if (!value)
        return SANE_STATUS_INVAL;
    if (action == SANE_ACTION_GET_VALUE) {
        auto word = static_cast<SANE_Word*>(value);
        switch (option) {
            case kOptionCount:
                *word = kNumOptions;
                break;
            case kMode:
                // The caller's buffer must have the size given in the descriptor.
                std::strcpy(static_cast<char*>(value), mode_.c_str());
                break;
            case kDepth:
                *word = depth_;
                break;
            case kResolution:
                *word = resolution_;
                break;
            case kSource:
                std::strcpy(static_cast<char*>(value), SourceName(source().source));
                break;
            case kPreview:
                *word = preview_;
                break;
            case kTopLeftX:
                *word = tlX_;
                break;
            case kTopLeftY:
                *word = tlY_;
                break;
            case kBottomRightX:
                *word = brX_;
                break;
            case kBottomRightY:
                *word = brY_;
                break;
        }
        return SANE_STATUS_GOOD;
    }
    if (action != SANE_ACTION_SET_VALUE)
        return SANE_STATUS_INVAL;
    // Checked after the get branch, so depth can still be read in line-art mode, where setting it
    // is refused.
    if (!SANE_OPTION_IS_SETTABLE(d.cap) || !SANE_OPTION_IS_ACTIVE(d.cap))
        return SANE_STATUS_INVAL;
    return Set(option, value, info);
}

SANE_Status OptionSet::Set(SANE_Int option, void* value, SANE_Int* info) {
    SANE_Int changed = 0;
    const SANE_Word word = *static_cast<SANE_Word*>(value);
    // Stores a value and notes the effect. Asking for 310 where 300 is the nearest reports
    // INEXACT; if 300 was already set, nothing changed and RELOAD_PARAMS is left out.
    auto setWord = [&](SANE_Word* target, SANE_Word wanted) {
        if (wanted != word)
            changed |= SANE_INFO_INEXACT;
        if (*target != wanted)
            changed |= SANE_INFO_RELOAD_PARAMS;
        *target = wanted;
    };
    // Compares without regard to case and returns the list's own pointer, not the caller's text;
    // null means the name is not offered.
    auto listed = [&](const std::vector<SANE_String_Const>& names) -> SANE_String_Const {
        for (SANE_String_Const name : names)
            if (name && strncasecmp(name, static_cast<const char*>(value), kMaxStringSize) == 0)
                return name;
        return nullptr;
    };
    switch (option) {
        case kMode: {
            SANE_String_Const name = listed(modeNames_);
            if (!name)
                return SANE_STATUS_INVAL;
            if (mode_ != name) {
                mode_ = name;
                // The source stays the same; this call is for the depth option, which becomes
                // active or inactive with the mode.
                ApplySource(sourceIndex_);
                changed |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
            }
            break;
        }
        case kSource: {
            SANE_String_Const name = listed(sourceNames_);
            if (!name)
                return SANE_STATUS_INVAL;
            // std::find compares pointers here, not text. That works because the name was returned
            // from this same vector.
            const size_t index = static_cast<size_t>(
                std::find(sourceNames_.begin(), sourceNames_.end(), name) - sourceNames_.begin());
            if (index != sourceIndex_) {
                // A window over the whole area stays over the whole area of the new source.
                const bool wholeX = brX_ == xRange_.max, wholeY = brY_ == yRange_.max;
                // Overwrites the ranges, so the two comparisons above must come first. If the old
                // height was 297 mm and the new one is 356, a full window grows to 356; the limits
                // alone would leave it at 297.
                ApplySource(index);
                if (wholeX)
                    brX_ = xRange_.max;
                if (wholeY)
                    brY_ = yRange_.max;
                changed |= SANE_INFO_RELOAD_OPTIONS | SANE_INFO_RELOAD_PARAMS;
            }
            break;
        }
        case kDepth:
            setWord(&depth_, Nearest(depthList_, word));
            break;
        case kResolution:
            // The constraint type set by ApplySource tells which of the two is current; the other
            // may still hold data of an earlier source.
            setWord(&resolution_, descriptors_[kResolution].constraint_type == SANE_CONSTRAINT_RANGE
                                      ? Clamp(resolutionRange_, word)
                                      : Nearest(resolutionList_, word));
            break;
        case kPreview:
            if (word != SANE_FALSE && word != SANE_TRUE)
                return SANE_STATUS_INVAL;
            setWord(&preview_, word);
            break;
        case kTopLeftX:
            // Each corner is limited only by the area, not by the opposite corner, so top-left may
            // lie beyond bottom-right. Request puts them in order.
            setWord(&tlX_, Clamp(xRange_, word));
            break;
        case kTopLeftY:
            setWord(&tlY_, Clamp(yRange_, word));
            break;
        case kBottomRightX:
            setWord(&brX_, Clamp(xRange_, word));
            break;
        case kBottomRightY:
            setWord(&brY_, Clamp(yRange_, word));
            break;
        default:
            return SANE_STATUS_INVAL;
    }
    // Reached on success only; a rejected value leaves the 0 written by Control.
    if (info)
        *info = changed;
    return SANE_STATUS_GOOD;
}

frontend::PageRequest OptionSet::Request() const {
    frontend::PageRequest r;
    r.mode = ModeOf(mode_);
    // depth_ keeps its value while line art is selected, so it is there again when the mode
    // changes back.
    r.depth = r.mode == ScanMode::Lineart ? 1 : static_cast<unsigned>(depth_);
    r.source = source().source;
    r.preview = preview_ == SANE_TRUE;
    r.resolution = static_cast<unsigned>(resolution_);
    // Corners at 100 and 20 mm give left 20 and width 80, the same as 20 and 100.
    const double left = SANE_UNFIX(std::min(tlX_, brX_)), right = SANE_UNFIX(std::max(tlX_, brX_));
    const double top = SANE_UNFIX(std::min(tlY_, brY_)), bottom = SANE_UNFIX(std::max(tlY_, brY_));
    r.left = left;
    r.top = top;
    r.width = right - left;
    r.height = bottom - top;
    return r;
}

SANE_Parameters OptionSet::Estimate() const {
    const frontend::PageRequest r = Request();
    // The device's rule: pixels = floor(extent in 1/300 inch * dpi / 300).
    auto pixels = [&](double mm) {
        // 2551 units at 200 dpi give 2551 * 200 / 300 = 1700, the fraction dropped. The product is
        // formed in long long before the division.
        return static_cast<SANE_Int>(static_cast<long long>(frontend::MmToUnits(mm)) *
                                     r.resolution / 300);
    };
    SANE_Parameters p{};
    p.format = r.mode == ScanMode::Color ? SANE_FRAME_RGB : SANE_FRAME_GRAY;
    p.last_frame = SANE_TRUE;
    // Request has always set width and height, so they can be dereferenced here.
    p.pixels_per_line = pixels(*r.width);
    p.lines = pixels(*r.height);
    p.depth = static_cast<SANE_Int>(r.depth);
    const SANE_Int channels = r.mode == ScanMode::Color ? 3 : 1;
    // One-bit lines are filled up to whole bytes: 1701 pixels take (1701 + 7) / 8 = 213 bytes.
    // 1700 colour pixels at 16 bits take 1700 * 3 * 2 = 10200.
    p.bytes_per_line =
        p.depth == 1 ? (p.pixels_per_line + 7) / 8 : p.pixels_per_line * channels * (p.depth / 8);
    return p;
}

}  // namespace wren::sanebackend
