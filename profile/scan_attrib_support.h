// What the attribute store's loader units share: reading a section, storing values into record
// fields, the record dumps, and the two rule-driven loaders that most sections use. Private to
// profile/.
#pragma once

#include <cstdint>
#include <span>
#include <type_traits>
#include <variant>
#include <vector>

#include "logging/log_level.h"
#include "logging/wren_log.h"
#include "platform/wintypes.h"
#include "profile/scanner_profile.h"

namespace wren::profile::attrib {

constexpr DWORD kLine = wren::log::kDetailGeneral;
constexpr DWORD kDumpLevel = 0;  // the dump adds its own detail bit

// Integer fields take profile values truncated toward zero; a negative value wraps.
inline ULONG Truncated(double value) {
    return static_cast<ULONG>(static_cast<std::int64_t>(value));
}

inline bool Read(const CScannerProfile* profile, const char* name, const char* ccdTag,
                 double* values, WORD count) {
    return profile && profile->ReadSection(name, ccdTag, values, count);
}

bool ValuesInRange(const double* values, WORD count, double min, double max);

// ---- Record dumps ------------------------------------------------------------------------------

template <class Record, class Bound>
void DumpRecord(CWrenLog& log, const Record& record, const char* title, Bound lower, Bound upper) {
    log.dump(record, title, lower, upper, kDumpLevel);
}

template <class Entry>
void DumpEntry(CWrenLog& log, ULONG index, const Entry& entry, const char* title, LONG lower,
               LONG upper) {
    log.dump(static_cast<int>(index), entry, title, lower, upper, kDumpLevel);
}

inline void DumpBezelAreas(CWrenLog& log, const _BEZEL_AREAS& areas, const char* title) {
    log.dump(areas, title, kDumpLevel);
}

inline void DumpText(CWrenLog& log, const char* title, const char* text, DWORD length) {
    log.dump(title, text, length, kDumpLevel);
}

// ---- Record fields ---------------------------------------------------------------------------

// One field of a record, in the order its section lists the values: a double is stored as read,
// an unsigned or a byte truncated toward zero (a byte keeps the low 8 bits).
template <class Record>
using Field = std::variant<ULONG Record::*, char Record::*, double Record::*>;

template <class Record>
void StoreField(Record& record, const Field<Record>& field, double value) {
    std::visit(
        [&](auto member) {
            using T = std::remove_reference_t<decltype(record.*member)>;
            if constexpr (std::is_same_v<T, double>)
                record.*member = value;
            else
                record.*member = static_cast<T>(Truncated(value));
        },
        field);
}

template <class Record>
void CopyField(Record& to, const Record& from, const Field<Record>& field) {
    std::visit([&](auto member) { to.*member = from.*member; }, field);
}

template <class Record>
bool IsUnsignedField(const Field<Record>& field) {
    return std::holds_alternative<ULONG Record::*>(field);
}

template <class Record>
void MarkInitialized(Record& record) {
    if constexpr (requires { record.initialized; })
        record.initialized = 1;
}

// ---- Single-record sections -------------------------------------------------------------------

// A section that fills one record: its values, in section order, go to fields; when it is
// missing, short or out of [min, max] the record takes defaults (same order), or, without
// defaults, the same fields of the record loaded before it. Fields not listed stay zero.
template <class Record>
struct RecordSection {
    const char* name;
    double min;
    double max;
    std::span<const Field<Record>> fields;
    std::span<const double> defaults;  // empty: copy from the previous record
    const char* dumpTitle;             // null: no record dump
    // Failure line instead of "failed parse/validate of SPF section %s, using default values".
    const char* failureFormat = nullptr;
};

// Loads rule into record and logs its line; true when the section was used.
template <class Record>
bool LoadRecordSection(CWrenLog& log, const CScannerProfile* profile, const char* ccdTag,
                       const RecordSection<Record>& rule, Record& record,
                       const Record* previous = nullptr) {
    const WORD count = static_cast<WORD>(rule.fields.size());
    std::vector<double> values(count, 0.0);
    Record r{};
    const bool used = Read(profile, rule.name, ccdTag, values.data(), count) &&
                      ValuesInRange(values.data(), count, rule.min, rule.max);
    if (used) {
        log.LogF(kLine, "parsed/validated SPF section %s", rule.name);
        for (WORD i = 0; i < count; ++i) StoreField(r, rule.fields[i], values[i]);
    } else {
        log.LogF(kLine,
                 rule.failureFormat
                     ? rule.failureFormat
                     : "failed parse/validate of SPF section %s, using default values",
                 rule.name);
        if (!rule.defaults.empty()) {
            for (WORD i = 0; i < count; ++i) StoreField(r, rule.fields[i], rule.defaults[i]);
        } else if (previous) {
            for (const Field<Record>& field : rule.fields) CopyField(r, *previous, field);
        }
    }
    MarkInitialized(r);
    if (rule.dumpTitle)
        DumpRecord(log, r, rule.dumpTitle, static_cast<LONG>(rule.min),
                   static_cast<LONG>(rule.max));
    record = r;
    return used;
}

// ---- Counted tables ---------------------------------------------------------------------------

constexpr double kMaxTableCount = 1000;

// A section of a count and count entries of fields.size() values each, all in [min, max]; the
// unsigned fields of an entry must not be negative either.
template <class Entry>
struct TableSection {
    const char* name;
    double min;
    double max;
    std::span<const Field<Entry>> fields;
    const char* missingLine;  // the count is missing or out of 0 to 1000
    const char* failureLine;  // the entries fail; null: nothing logged
    const char* dumpTitle;    // title of the entry dumps (null for none)
};

template <class Entry>
void LoadTableSection(CWrenLog& log, const CScannerProfile* profile, const char* ccdTag,
                      const TableSection<Entry>& rule, std::vector<Entry>& table) {
    double countValue = 0;
    if (!Read(profile, rule.name, ccdTag, &countValue, 1) ||
        !ValuesInRange(&countValue, 1, 0, kMaxTableCount)) {
        log.LogF(kLine, "%s", rule.missingLine);
        return;  // nothing was loaded before, so there is nothing to keep or drop
    }
    const auto count = static_cast<ULONG>(countValue);
    if (count == 0)
        return;
    const WORD k = static_cast<WORD>(rule.fields.size());
    const WORD n = static_cast<WORD>(count * k + 1);
    std::vector<double> values(n, 0.0);
    bool valid = Read(profile, rule.name, ccdTag, values.data(), n) &&
                 ValuesInRange(values.data(), n, rule.min, rule.max);
    for (WORD i = 1; valid && i < n; ++i)
        if (values[i] < 0 && IsUnsignedField(rule.fields[(i - 1) % k]))
            valid = false;
    table.clear();
    if (!valid) {
        if (rule.failureLine)
            log.LogF(kLine, "%s", rule.failureLine);
        return;
    }
    table.resize(count);
    for (ULONG e = 0; e < count; ++e) {
        for (WORD f = 0; f < k; ++f) StoreField(table[e], rule.fields[f], values[1 + e * k + f]);
        DumpEntry(log, e, table[e], rule.dumpTitle, static_cast<LONG>(rule.min),
                  static_cast<LONG>(rule.max));
    }
}

}  // namespace wren::profile::attrib
