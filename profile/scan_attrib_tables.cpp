// Counted table sections: a count, then count entries of k values. Every table follows the same
// rule, so each is one row below; the getters hand out task-memory copies.
#include <cstring>
#include <vector>

#include "logging/trace.h"
#include "platform/com.h"
#include "profile/scan_attrib.h"
#include "profile/scan_attrib_support.h"

namespace {

using namespace wren::profile::attrib;
using EA = _EXCLUSION_AREAS;
using JQ = JPEG_QFACTOR_ENTRY;
using DS = _DESTREAK_COEFFS;
using DN = _DUSTNSCRATCH_COEFFS;
using HW = _HW_DUSTNSCRATCH_COEFFS;

// The order here is the order of the values in the section, so moving a member changes what each
// field receives. An entry takes 5 values: with a count of 2, LoadTableSection reads 2 * 5 + 1 =
// 11 doubles, fills the first area from values 1 to 5 and the second from values 6 to 10. Value 0
// is the count.
const Field<EA> kExclusionFields[] = {&EA::usage, &EA::top, &EA::left, &EA::bottom, &EA::right};
// The length of this list is the stride between entries, so adding a member changes the layout
// expected of all three JPEG sections at once: with 3 members the second entry starts at value 4,
// with 4 members it would start at value 5.
const Field<JQ> kJpegFields[] = {&JQ::iResolution, &JQ::bUseJpeg, &JQ::iJpegQFactor};
// Shared by the flatbed, slide and negative sections. The largest table allowed, 1000 entries,
// needs 1000 * 5 + 1 = 5001 values, which fits the WORD that holds the length. A list of more than
// 65 members would overflow that WORD at the full count.
const Field<DS> kDestreakFields[] = {&DS::minResolution, &DS::deechoChannel, &DS::destreakChannel,
                                     &DS::maxNeighborhoodDiff, &DS::maxPixelValue};
// The member's type in the record decides how a value is stored: 2.9 becomes 2 in a ULONG member
// and stays 2.9 in a double.
const Field<DN> kDustFields[] = {&DN::minResolution, &DN::kernelSize, &DN::volume, &DN::t1};
// The sections using this list allow negative values, but a ULONG member must not get one: -1
// would wrap to 4294967295, so LoadTableSection rejects the whole table instead.
const Field<HW> kHWDustFields[] = {&HW::minResolution, &HW::kernelSize, &HW::IRdevThreshT1,
                                   &HW::IRdevThreshT2};

// name, bounds, fields, line when the count is missing, line when the entries fail, dump title
const TableSection<EA> kExclusionAreas{"EXCLUSION_AREAS",          0,       5000, kExclusionFields,
                                       "No exclusion areas found", nullptr, ""};
// One value outside the bounds drops the whole table, not just its entry: 20 entries of which one
// holds 10001 leave the table empty and log the failure line.
const TableSection<JQ> kJpeg24{"JPEG_QFACTOR_24",
                               0,
                               10000,
                               kJpegFields,
                               "No Jpeg Q Factor 24 Tables found",
                               "failed parse/validate of SPF section JPEG_QFACTOR_24",
                               "JPEG_QFACTOR_24"};
// With a null failure line bad entries leave the table empty and LoadTableSection logs nothing
// about it, while a missing count still gets its line. JPEG_QFACTOR_1 below works the same way.
const TableSection<JQ> kJpeg8{
    "JPEG_QFACTOR_8", 0, 10000, kJpegFields, "No Jpeg Q Factor 8 Tables found", nullptr,
    "JPEG_QFACTOR_8"};
const TableSection<JQ> kJpeg1{
    "JPEG_QFACTOR_1", 0, 10000, kJpegFields, "No Jpeg Q Factor 1 Tables found", nullptr,
    "JPEG_QFACTOR_1"};
// The section is read twice, first for the count alone and then from the start again with the
// entries, so the count also has to pass these bounds. A count of up to 1000 passes here; under an
// upper bound below 1000, larger counts would be treated as bad entries.
const TableSection<DS> kFlatbedDestreak{"FB_DESTREAK",
                                        0,
                                        50000,
                                        kDestreakFields,
                                        "No Flatbed destreak coeffs found",
                                        "failed parse/validate of SPF section FB_DESTREAK",
                                        "FB_DESTREAK"};
const TableSection<DS> kSlideDestreak{"SLIDE_DESTREAK",
                                      0,
                                      50000,
                                      kDestreakFields,
                                      "No Slide destreak coeffs found",
                                      "failed parse/validate of SPF section SLIDE_DESTREAK",
                                      "SLIDE_DESTREAK"};
const TableSection<DS> kNegDestreak{"NEG_DESTREAK",
                                    0,
                                    50000,
                                    kDestreakFields,
                                    "No Negative destreak coeffs found",
                                    "failed parse/validate of SPF section NEG_DESTREAK",
                                    "NEG_DESTREAK"};
// A fractional count is cut: 2.5 passes the test for 0 to 1000, becomes 2, and 2 * 4 + 1 = 9
// values are read. A count of 0.5 becomes 0 and loads nothing.
const TableSection<DN> kFlatbedDust{"FB_DUSTNSCRATCH",
                                    0,
                                    50000,
                                    kDustFields,
                                    "No flatbed dust & scratch coeffs found",
                                    "failed parse/validate of SPF section FB_DUSTNSCRATCH",
                                    "FB_DUSTNSCRATCH"};
const TableSection<DN> kSlideDust{"SLIDE_DUSTNSCRATCH",
                                  0,
                                  50000,
                                  kDustFields,
                                  "No Slide dust & scratch coeffs found",
                                  "failed parse/validate of SPF section SLIDE_DUSTNSCRATCH",
                                  "SLIDE_DUSTNSCRATCH"};
const TableSection<DN> kNegDust{"NEG_DUSTNSCRATCH",
                                0,
                                50000,
                                kDustFields,
                                "No Negative dust & scratch coeffs found",
                                "failed parse/validate of SPF section NEG_DUSTNSCRATCH",
                                "NEG_DUSTNSCRATCH"};
const TableSection<DN> kLargeFormatDust{
    "LARGEFORMAT_DUSTNSCRATCH",
    0,
    50000,
    kDustFields,
    "No Large format dust & scratch coeffs found",
    "failed parse/validate of SPF section LARGEFORMAT_DUSTNSCRATCH",
    "LARGEFORMAT_DUSTNSCRATCH"};
// The lower bound of -5 lets a value such as -3 pass the range test. The sign test that follows
// still refuses it for a ULONG member, so just the other members can hold it. Both bounds are also
// handed to the entry dump, cast to LONG.
const TableSection<HW> kHWSlideDust{"HW_SLIDE_DUSTNSCRATCH",
                                    -5,
                                    10000,
                                    kHWDustFields,
                                    "No HW slide dust & scratch coeffs found",
                                    "failed parse/validate of SPF section HW_SLIDE_DUSTNSCRATCH",
                                    "HW_SLIDE_DUSTNSCRATCH"};
const TableSection<HW> kHWNegDust{"HW_NEG_DUSTNSCRATCH",
                                  -5,
                                  10000,
                                  kHWDustFields,
                                  "No Negative NW dust & scratch coeffs found",
                                  "failed parse/validate of SPF section HW_NEG_DUSTNSCRATCH",
                                  "HW_NEG_DUSTNSCRATCH"};
const TableSection<HW> kHWLargeFormatDust{
    "HW_LARGEFORMAT_DUSTNSCRATCH",
    -5,
    10000,
    kHWDustFields,
    "No Large Format NW dust & scratch coeffs found",
    "failed parse/validate of SPF section HW_LARGEFORMAT_DUSTNSCRATCH",
    "HW_LARGEFORMAT_DUSTNSCRATCH"};

// A task-memory copy of table, or count 0 and no array when the table is empty or the copy cannot
// be allocated.
template <class Entry>
void CopyTableOut(const std::vector<Entry>& table, ULONG* count, Entry** array) {
    *count = 0;
    *array = nullptr;
    // The outputs are already 0 and null here, so this exit and the one after a failed allocation
    // leave the caller with a consistent pair.
    if (table.empty())
        return;
    // The block comes from the COM task allocator, so the caller has to release it with
    // CoTaskMemFree, not with delete or free.
    auto* block = static_cast<Entry*>(CoTaskMemAlloc(table.size() * sizeof(Entry)));
    // The caller can't tell this from an empty table, as the method returns no error.
    if (!block)
        return;
    // A byte copy is right only while Entry stays a plain record; a member that owns memory would
    // end up shared between the table and the caller's block.
    std::memcpy(block, table.data(), table.size() * sizeof(Entry));
    *count = static_cast<ULONG>(table.size());
    *array = block;
}

}  // namespace

// ---- Loaders ------------------------------------------------------------------------------------

void CScanAttrib::LoadExclusionAreas(const CScannerProfile* profile, const char* ccdTag) {
    // Declared first so that it lives until the method returns and the whole load runs inside its
    // scope.
    CHRESULT trace("CScanAttrib::LoadExclusionAreas");
    // m_pLog is dereferenced without a test, here and in the other loaders, so it has to be set
    // before any of them runs.
    LoadTableSection(*m_pLog, profile, ccdTag, kExclusionAreas, m_exclusionAreas);
}

// Fills three tables from three separate sections. Each stands alone: a failure in one neither
// stops the others nor empties them.
void CScanAttrib::LoadJpegQFactorTables(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadJpegQFactorTables");
    LoadTableSection(*m_pLog, profile, ccdTag, kJpeg24, m_jpegQFactorTable24);
    LoadTableSection(*m_pLog, profile, ccdTag, kJpeg8, m_jpegQFactorTable8);
    LoadTableSection(*m_pLog, profile, ccdTag, kJpeg1, m_jpegQFactorTable1);
}

// A missing or zero count returns before the vector is cleared, so the vector keeps what it held.
// This and the other loaders are therefore meant to run on tables that are still empty.
void CScanAttrib::LoadFlatbedDestreakCoeffs(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadFlatbedDestreakCoeffs");
    LoadTableSection(*m_pLog, profile, ccdTag, kFlatbedDestreak, m_flatbedDestreakCoeffs);
}

// A null profile is caught in Read and ends like a missing count, with the "No Slide destreak
// coeffs found" line. ccdTag goes on unchanged as the suffix argument of
// CScannerProfile::ReadSection.
void CScanAttrib::LoadSlideDestreakCoeffs(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadSlideDestreakCoeffs");
    LoadTableSection(*m_pLog, profile, ccdTag, kSlideDestreak, m_slideDestreakCoeffs);
}

void CScanAttrib::LoadNegDestreakCoeffs(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadNegDestreakCoeffs");
    LoadTableSection(*m_pLog, profile, ccdTag, kNegDestreak, m_negDestreakCoeffs);
}

void CScanAttrib::LoadFlatbedDustnscratchCoeffs(const CScannerProfile* profile,
                                                const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadFlatbedDustnscratchCoeffs");
    LoadTableSection(*m_pLog, profile, ccdTag, kFlatbedDust, m_flatbedDustnscratchCoeffs);
}

// A count of 3 takes 13 values: the first entry comes from values 1 to 4, the last from values 9
// to 12. If the second read fails, the table is left empty rather than partly filled.
void CScanAttrib::LoadSlideDustnscratchCoeffs(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadSlideDustnscratchCoeffs");
    LoadTableSection(*m_pLog, profile, ccdTag, kSlideDust, m_slideDustnscratchCoeffs);
}

void CScanAttrib::LoadNegDustnscratchCoeffs(const CScannerProfile* profile, const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadNegDustnscratchCoeffs");
    LoadTableSection(*m_pLog, profile, ccdTag, kNegDust, m_negDustnscratchCoeffs);
}

void CScanAttrib::LoadLargeFormatDustnscratchCoeffs(const CScannerProfile* profile,
                                                    const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadLargeFormatDustnscratchCoeffs");
    LoadTableSection(*m_pLog, profile, ccdTag, kLargeFormatDust, m_largeFormatDustnscratchCoeffs);
}

void CScanAttrib::LoadHWSlideDustnscratchCoeffs(const CScannerProfile* profile,
                                                const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadHWSlideDustnscratchCoeffs");
    LoadTableSection(*m_pLog, profile, ccdTag, kHWSlideDust, m_hwSlideDustnscratchCoeffs);
}

// The one loader without a method trace of its own.
void CScanAttrib::LoadHWNegDustnscratchCoeffs(const CScannerProfile* profile, const char* ccdTag) {
    // Entries are stored only after all values have passed, so getHWNegDustnscratchCoeffs hands
    // out the full count or nothing.
    LoadTableSection(*m_pLog, profile, ccdTag, kHWNegDust, m_hwNegDustnscratchCoeffs);
}

void CScanAttrib::LoadHWLargeFormatDustnscratchCoeffs(const CScannerProfile* profile,
                                                      const char* ccdTag) {
    CHRESULT trace("CScanAttrib::LoadHWLargeFormatDustnscratchCoeffs");
    LoadTableSection(*m_pLog, profile, ccdTag, kHWLargeFormatDust,
                     m_hwLargeFormatDustnscratchCoeffs);
}

// ---- Getters ------------------------------------------------------------------------------------

void CScanAttrib::getExclusionAreas(ULONG* count, _EXCLUSION_AREAS** areas) const {
    // A block even for no areas: callers free what they get, whatever the count.
    const size_t n = m_exclusionAreas.size();
    // For no areas this asks for 0 bytes, and CoTaskMemAlloc then still returns a valid pointer,
    // so the caller sees a non-null block with count 0. CopyTableOut would give null there, which
    // is why it is not used here.
    auto* block = static_cast<_EXCLUSION_AREAS*>(CoTaskMemAlloc(n * sizeof(_EXCLUSION_AREAS)));
    *areas = block;
    *count = 0;
    // A failed allocation leaves a null pointer and count 0, even when areas are loaded.
    if (!block)
        return;
    // An empty vector may return null from data(), which memcpy must not be given even for 0
    // bytes.
    if (n)
        std::memcpy(block, m_exclusionAreas.data(), n * sizeof(_EXCLUSION_AREAS));
    *count = static_cast<ULONG>(n);
}

// The caller gets a copy of its own, so changing or freeing it does not touch the loaded table,
// and each call allocates a new block.
void CScanAttrib::getJpegQFactorTable24(ULONG* count, JPEG_QFACTOR_ENTRY** table) const {
    CopyTableOut(m_jpegQFactorTable24, count, table);
}
// Count 0 with a null array does not say why: a missing section, a zero count, rejected entries
// and a failed allocation all look the same here.
void CScanAttrib::getJpegQFactorTable8(ULONG* count, JPEG_QFACTOR_ENTRY** table) const {
    CopyTableOut(m_jpegQFactorTable8, count, table);
}
void CScanAttrib::getJpegQFactorTable1(ULONG* count, JPEG_QFACTOR_ENTRY** table) const {
    CopyTableOut(m_jpegQFactorTable1, count, table);
}
// Both pointers are written at once without a null test, in this and the other getters, so the
// caller has to pass valid ones.
void CScanAttrib::getFlatbedDestreakCoeffs(ULONG* count, _DESTREAK_COEFFS** table) const {
    CopyTableOut(m_flatbedDestreakCoeffs, count, table);
}
void CScanAttrib::getSlideDestreakCoeffs(ULONG* count, _DESTREAK_COEFFS** table) const {
    CopyTableOut(m_slideDestreakCoeffs, count, table);
}
void CScanAttrib::getNegDestreakCoeffs(ULONG* count, _DESTREAK_COEFFS** table) const {
    CopyTableOut(m_negDestreakCoeffs, count, table);
}
void CScanAttrib::getFlatbedDustnscratchCoeffs(ULONG* count, _DUSTNSCRATCH_COEFFS** table) const {
    CopyTableOut(m_flatbedDustnscratchCoeffs, count, table);
}
void CScanAttrib::getSlideDustnscratchCoeffs(ULONG* count, _DUSTNSCRATCH_COEFFS** table) const {
    CopyTableOut(m_slideDustnscratchCoeffs, count, table);
}
void CScanAttrib::getNegDustnscratchCoeffs(ULONG* count, _DUSTNSCRATCH_COEFFS** table) const {
    CopyTableOut(m_negDustnscratchCoeffs, count, table);
}
void CScanAttrib::getLargeFormatDustnscratchCoeffs(ULONG* count,
                                                   _DUSTNSCRATCH_COEFFS** table) const {
    CopyTableOut(m_largeFormatDustnscratchCoeffs, count, table);
}
void CScanAttrib::getHWSlideDustnscratchCoeffs(ULONG* count,
                                               _HW_DUSTNSCRATCH_COEFFS** table) const {
    // The one getter with a trace; its text spells the name with a capital G, unlike the method.
    CHRESULT trace("CScanAttrib::GetHWSlideDustnscratchCoeffs");
    CopyTableOut(m_hwSlideDustnscratchCoeffs, count, table);
}
void CScanAttrib::getHWNegDustnscratchCoeffs(ULONG* count, _HW_DUSTNSCRATCH_COEFFS** table) const {
    CopyTableOut(m_hwNegDustnscratchCoeffs, count, table);
}
void CScanAttrib::getHWLargeFormatDustnscratchCoeffs(ULONG* count,
                                                     _HW_DUSTNSCRATCH_COEFFS** table) const {
    CopyTableOut(m_hwLargeFormatDustnscratchCoeffs, count, table);
}
