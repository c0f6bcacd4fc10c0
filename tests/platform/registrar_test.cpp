/*
 * Runs registration scripts and reads the registry back to check what registering and
 * unregistering leave behind. The fixture holds a ScopedRegistry for the length of a test; a test
 * passes its script through Run and then looks at the keys with helpers that open them afresh. One
 * shared script covers the usual syntax, and smaller ones cover flags, quoting and replacements.
 * Malformed scripts have a parameterized suite of their own, which checks that an error anywhere
 * in the text prevents every write. The last tests cover type library and category registration,
 * which take arguments instead of a script.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/server.h"
#include "tests/support/test_support.h"

namespace {

using Replacements = std::vector<std::pair<std::string, std::string>>;

// Any failure to open counts as absent, not just a missing key.
bool KeyExists(HKEY hive, const std::string& path) {
    wren::RegKey key;
    return key.Open(hive, path) == ERROR_SUCCESS;
}

// The empty default name reads the key's default value. A missing key and a missing value both
// give nullopt, so tests that must tell them apart use KeyExists as well.
std::optional<std::string> StringValue(HKEY hive, const std::string& path,
                                       const std::string& name = "") {
    wren::RegKey key;
    if (key.Open(hive, path) != ERROR_SUCCESS)
        return std::nullopt;
    return key.GetString(name);
}

class Registrar : public ::testing::Test {
  protected:
    HRESULT Run(const std::string& script, bool registering, const Replacements& r = {}) {
        return wren::RunRegistrationScript(script, registering, r);
    }
    wren::test::ScopedRegistry registry_;
};

// After a key name, = s gives its default value as a string; val adds a named value, with d for a
// DWORD. ForceRemove clears the key before registering, and NoRemove keeps it when unregistering.
// Keys without a flag, such as Product, go when the script is unregistered. %MODULE% must be
// supplied with each run, since an unknown replacement is an error.
constexpr const char* kScript = R"(
HKCR
{
    Wren.Sample.1 = s 'Sample Class'
    {
        CLSID = s '{11111111-2222-3333-4444-555555555555}'
    }
    NoRemove CLSID
    {
        ForceRemove {11111111-2222-3333-4444-555555555555} = s 'Sample Class'
        {
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Both'
            }
            val Revision = d '0x1F'
            'Implemented Categories'
        }
    }
}
HKLM
{
    NoRemove Software
    {
        NoRemove Vendor
        {
            val Installed = d '1'
            Product = s 'x'
        }
    }
}
)";
// The ForceRemove key of kScript. The class id is spelled out in both places and has to be changed
// in both.
constexpr const char* kClassKey = "CLSID\\{11111111-2222-3333-4444-555555555555}";

TEST_F(Registrar, RegistersStringsDwordsAndTheModulePath) {
    ASSERT_EQ(Run(kScript, true, {{"MODULE", "/opt/wren/lib/libsample.so"}}), S_OK);
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, "Wren.Sample.1"), "Sample Class");
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, "Wren.Sample.1\\CLSID"),
              "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\InprocServer32"),
              "/opt/wren/lib/libsample.so");
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\InprocServer32",
                          "ThreadingModel"),
              "Both");
    wren::RegKey cls;
    ASSERT_EQ(cls.Open(HKEY_CLASSES_ROOT, kClassKey), ERROR_SUCCESS);
    // The script gives the number as hexadecimal text, '0x1F', which must arrive as the DWORD 31.
    EXPECT_EQ(cls.GetDword("Revision"), 0x1Fu);
    // A bare name in the script creates a key without a value. The quotes let the name contain a
    // space.
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\Implemented Categories"));
    wren::RegKey vendor;
    ASSERT_EQ(vendor.Open(HKEY_LOCAL_MACHINE, "Software\\Vendor"), ERROR_SUCCESS);
    EXPECT_EQ(vendor.GetDword("Installed"), 1u);
}

TEST_F(Registrar, ForceRemoveClearsStaleContentsBeforeRegistering) {
    // LocalServer32 does not appear in the script, so it can only vanish if the whole ForceRemove
    // key is cleared first. Writing over the existing key would leave it behind.
    wren::RegKey stale;
    ASSERT_EQ(stale.Create(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\LocalServer32"),
              ERROR_SUCCESS);
    stale.Close();
    ASSERT_EQ(Run(kScript, true, {{"MODULE", "/m.so"}}), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\LocalServer32"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\InprocServer32"));
}

// Registering again what is in place writes nothing, so a key another process has open stays
// valid; anything the script would change makes it register in full.
TEST_F(Registrar, RegistrationInPlaceIsLeftAlone) {
    const std::string server = std::string(kClassKey) + "\\InprocServer32";
    struct Case {
        const char* label;
        // A plain function pointer, so the lambdas capture nothing. That is why they build the
        // server path from kClassKey again instead of using the local above.
        void (*change)();  // done between the two registrations
        const char* secondModule;
        bool rewritten;
    };
    const Case cases[] = {
        {"unchanged", [] {}, "/m.so", false},
        {"other module path", [] {}, "/other/m.so", true},
        {"value changed by hand",
         [] {
             wren::RegKey k;
             k.Open(HKEY_CLASSES_ROOT, std::string(kClassKey) + "\\InprocServer32", KEY_ALL_ACCESS);
             k.SetString("ThreadingModel", "Apartment");
         },
         "/m.so", true},
        {"dword of another type",
         [] {
             wren::RegKey k;
             k.Open(HKEY_CLASSES_ROOT, kClassKey, KEY_ALL_ACCESS);
             // The text "31" is the same number as the script's 0x1F, so the row differs from the
             // registered state by its type.
             k.SetString("Revision", "31");
         },
         "/m.so", true},
        {"key removed by hand", [] { RegDeleteTreeA(HKEY_CLASSES_ROOT, "Wren.Sample.1\\CLSID"); },
         "/m.so", true},
    };
    for (const Case& c : cases) {
        // Gives each row a registry of its own, so that one row's change cannot make the next one
        // look modified.
        wren::test::ScopedRegistry fresh;
        ASSERT_EQ(Run(kScript, true, {{"MODULE", "/m.so"}}), S_OK) << c.label;
        c.change();
        wren::RegKey open;
        // Opened after the change and before the second run, as a probe: the handle can read the
        // default value 'Sample Class' only while the key it was opened on still exists.
        ASSERT_EQ(open.Open(HKEY_CLASSES_ROOT, kClassKey), ERROR_SUCCESS) << c.label;
        ASSERT_EQ(Run(kScript, true, {{"MODULE", c.secondModule}}), S_OK) << c.label;
        // A rewrite deletes and re-creates the ForceRemove key under the open handle.
        EXPECT_EQ(open.GetString("").has_value(), !c.rewritten) << c.label;
        // Holds for every row, rewritten or not: the second run must end with the script's values
        // and its own module path in place.
        EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, server), c.secondModule) << c.label;
        EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, server, "ThreadingModel"), "Both") << c.label;
        EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, "Wren.Sample.1\\CLSID"),
                  "{11111111-2222-3333-4444-555555555555}")
            << c.label;
    }
}

TEST_F(Registrar, DeletedKeyBackInPlaceIsDeletedAgain) {
    const char* script = "HKLM { NoRemove Software { Delete Old } }";
    // Nothing is there to delete on the first run, and that still counts as success.
    ASSERT_EQ(Run(script, true), S_OK);
    wren::RegKey old;
    ASSERT_EQ(old.Create(HKEY_LOCAL_MACHINE, "Software\\Old"), ERROR_SUCCESS);
    old.Close();
    // Same script and same arguments as the first run, but the key has come back in between. The
    // check for a registration in place must therefore look at Delete entries too, not only at
    // what the script writes.
    ASSERT_EQ(Run(script, true), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Old"));
}

TEST_F(Registrar, UnregisterRemovesWhatItAddedAndKeepsNoRemoveKeys) {
    // Keys that others own, below NoRemove keys.
    wren::RegKey other;
    ASSERT_EQ(other.Create(HKEY_CLASSES_ROOT, "CLSID\\{99999999-0000-0000-0000-000000000000}"),
              ERROR_SUCCESS);
    // The script marks Vendor as NoRemove and writes into it, so the key and its Keep value were
    // there before registration and must outlive unregistration.
    ASSERT_EQ(other.Create(HKEY_LOCAL_MACHINE, "Software\\Vendor"), ERROR_SUCCESS);
    ASSERT_EQ(other.SetString("Keep", "yes"), ERROR_SUCCESS);
    other.Close();

    ASSERT_EQ(Run(kScript, true, {{"MODULE", "/m.so"}}), S_OK);
    // Unregistering takes the same script and replacements as registering, and undoes the entries
    // by walking the script again.
    ASSERT_EQ(Run(kScript, false, {{"MODULE", "/m.so"}}), S_OK);

    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Wren.Sample.1"));
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "CLSID"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "CLSID\\{99999999-0000-0000-0000-000000000000}"));
    // The kept key loses the values and subkeys the script wrote, nothing else.
    wren::RegKey vendor;
    ASSERT_EQ(vendor.Open(HKEY_LOCAL_MACHINE, "Software\\Vendor"), ERROR_SUCCESS);
    EXPECT_EQ(vendor.GetDword("Installed"), std::nullopt);
    EXPECT_EQ(vendor.GetString("Keep"), "yes");
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, "Software\\Vendor\\Product"));

    // Unregistering again finds nothing to remove and still succeeds.
    EXPECT_EQ(Run(kScript, false, {{"MODULE", "/m.so"}}), S_OK);
}

TEST_F(Registrar, DeleteFlagRemovesAKeyOnRegistration) {
    wren::RegKey old;
    // Creates Wren.Old along with the subkey, so the flag has to remove a key that is not empty.
    ASSERT_EQ(old.Create(HKEY_CLASSES_ROOT, "Wren.Old\\Sub"), ERROR_SUCCESS);
    old.Close();
    ASSERT_EQ(Run("HKCR { Delete Wren.Old }", true), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Wren.Old"));
    // Unregistering with a Delete entry succeeds although the key is already gone.
    ASSERT_EQ(Run("HKCR { Delete Wren.Old }", false), S_OK);
}

TEST_F(Registrar, ReplacementsCannotChangeTheScriptStructure) {
    // A path with a quote and braces stays one value.
    const std::string path = "/tmp/it's {odd}/lib%.so";
    // The replaced text is not parsed again: the quote does not end the string, the braces open no
    // block, and the lone percent sign does not start a replacement. In the script itself a
    // percent sign is written twice, so '100%% sure' is stored as 100% sure.
    ASSERT_EQ(Run("HKCR { Wren.Path = s '%MODULE%' { Fixed = s '100%% sure' } }", true,
                  {{"MODULE", path}}),
              S_OK);
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, "Wren.Path"), path);
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, "Wren.Path\\Fixed"), "100% sure");
    wren::RegKey key;
    ASSERT_EQ(key.Open(HKEY_CLASSES_ROOT, "Wren.Path"), ERROR_SUCCESS);
    // Exactly one subkey shows that the braces in the path created none.
    EXPECT_EQ(key.SubKeys(), std::vector<std::string>{"Fixed"});
}

TEST_F(Registrar, ReplacementMayNameAKey) {
    // The replacement has the same name as the key around it. Only the percent signs make it a
    // replacement, so the plain CLSID in the script remains a key name.
    const Replacements r = {{"CLSID", "{11111111-2222-3333-4444-555555555555}"}};
    const std::string script = "HKCR { NoRemove CLSID { ForceRemove %CLSID% = s 'Sample' } }";
    ASSERT_EQ(Run(script, true, r), S_OK);
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, kClassKey), "Sample");
    // Needs the same replacements as registration, because the name of the key to remove comes
    // from them.
    ASSERT_EQ(Run(script, false, r), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, kClassKey));
}

TEST_F(Registrar, QuotedNamesAndEscapedQuotes) {
    // Two quotes inside a quoted string stand for one, so 'it''s' becomes it's. An empty string is
    // stored as a value too: the last check expects "" and not nullopt.
    ASSERT_EQ(Run("HKCR { 'Wren Spaced' = s 'it''s' { val 'Long Name' = s '' } }", true), S_OK);
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, "Wren Spaced"), "it's");
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, "Wren Spaced", "Long Name"), "");
}

// Separate from Registrar because TEST_P needs a fixture that carries the parameter.
class RegistrarParseError : public ::testing::TestWithParam<const char*> {
  protected:
    wren::test::ScopedRegistry registry_;
};

TEST_P(RegistrarParseError, WritesNothing) {
    // Each script starts with a valid key, so a partial run would be visible.
    std::string script = std::string("HKCR { Wren.First = s 'one' }\n") + GetParam();
    // MODULE is supplied, so the row with the unclosed %MODULE fails because of its missing
    // percent sign and not because the name is unknown.
    EXPECT_EQ(wren::RunRegistrationScript(script, true, {{"MODULE", "/m.so"}}), E_INVALIDARG);
    // The first key is valid and precedes the error, so its absence shows that the script is
    // parsed to the end before anything is written.
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, "Wren.First"));
}

// Each row should hold a single mistake, so that the rejection can be put down to it. For the
// DWORD limit, 4294967296 is one more than the largest 32-bit value, 4294967295.
INSTANTIATE_TEST_SUITE_P(
    Scripts, RegistrarParseError,
    ::testing::Values("HKXX { A }",                       // unknown hive
                      "HKCR A",                           // no block
                      "HKCR { A = s 'x' ",                // unclosed block
                      "HKCR { A = s 'unterminated }",     // unterminated string
                      "HKCR { A = q 'x' }",               // unknown value type
                      "HKCR { A = s x }",                 // string value not quoted
                      "HKCR { A = d '4294967296' }",      // beyond 32 bits
                      "HKCR { A = d '12ab' }",            // not a number
                      "HKCR { A = d '0x' }",              // no digits
                      "HKCR { A { val = s 'x' } }",       // value without a name
                      "HKCR { A { val B s 'x' } }",       // missing '='
                      "HKCR { val B = s 'x' }",           // value directly under the hive
                      "HKCR { A = s '%UNKNOWN%' }",       // unknown replacement
                      "HKCR { A = s '%MODULE' }",         // unterminated replacement
                      "HKCR { NoRemove }",                // flag without a key
                      "HKCR { NoRemove ForceRemove A }",  // two flags
                      "HKCR { '' }",                      // empty key name
                      "HKCR { A } }",                     // stray brace
                      "= s 'x'"));                        // no hive

TEST(RegistrarEmpty, EmptyScriptDoesNothing) {
    wren::test::ScopedRegistry registry;
    EXPECT_EQ(wren::RunRegistrationScript("", true, {}), S_OK);
    // White space alone counts as an empty script, and is accepted for unregistering as well.
    EXPECT_EQ(wren::RunRegistrationScript("  \n\t", false, {}), S_OK);
}

// ---- Type library and category registration -------------------------------------------------

constexpr GUID kLib = MakeGuid("aaaaaaaa-1111-2222-3333-444444444444");
// The ids differ in their first group, so a key written for the wrong one shows up in the paths
// below.
constexpr CLSID kClass = MakeGuid("bbbbbbbb-1111-2222-3333-444444444444");
constexpr CATID kCat1 = MakeGuid("cccccccc-1111-2222-3333-444444444444");
constexpr CATID kCat2 = MakeGuid("dddddddd-1111-2222-3333-444444444444");

TEST_F(Registrar, TypeLibraryWritesNameAndPath) {
    ASSERT_EQ(wren::RegisterTypeLibrary(kLib, 1, 0, "Sample 1.0 Type Library", "/m.so"), S_OK);
    const std::string base = "TypeLib\\{AAAAAAAA-1111-2222-3333-444444444444}";
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, base + "\\1.0"), "Sample 1.0 Type Library");
    EXPECT_EQ(StringValue(HKEY_CLASSES_ROOT, base + "\\1.0\\0\\linux"), "/m.so");
    // A second version keeps the library key when the first goes.
    ASSERT_EQ(wren::RegisterTypeLibrary(kLib, 2, 10, "Sample 2.a", "/m2.so"), S_OK);
    // Version numbers are written in hexadecimal, so minor version 10 becomes a and the key is
    // 2.a, not 2.10.
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, base + "\\2.a"));
    ASSERT_EQ(wren::UnregisterTypeLibrary(kLib, 1, 0), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, base + "\\1.0"));
    // The library key stays while another version is registered below it. Removing 2.a, the last
    // one, removes the library key as well.
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, base));
    ASSERT_EQ(wren::UnregisterTypeLibrary(kLib, 2, 10), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, base));
    EXPECT_EQ(wren::UnregisterTypeLibrary(kLib, 2, 10), S_OK);  // already gone
    // An empty module path is refused.
    EXPECT_EQ(wren::RegisterTypeLibrary(kLib, 1, 0, "x", ""), E_INVALIDARG);
}

TEST_F(Registrar, ImplementedCategoriesUnderTheClass) {
    ASSERT_EQ(wren::RegisterClassImplCategories(kClass, {kCat1, kCat2}), S_OK);
    const std::string base =
        "CLSID\\{BBBBBBBB-1111-2222-3333-444444444444}\\Implemented Categories\\";
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, base + "{CCCCCCCC-1111-2222-3333-444444444444}"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, base + "{DDDDDDDD-1111-2222-3333-444444444444}"));
    // Only the listed category goes. Its sibling must stay, and so must the key that holds them
    // both.
    ASSERT_EQ(wren::UnregisterClassImplCategories(kClass, {kCat1}), S_OK);
    EXPECT_FALSE(KeyExists(HKEY_CLASSES_ROOT, base + "{CCCCCCCC-1111-2222-3333-444444444444}"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, base + "{DDDDDDDD-1111-2222-3333-444444444444}"));
    ASSERT_EQ(wren::UnregisterClassImplCategories(kClass, {kCat2}), S_OK);
    // With the last category gone, the empty parent key is removed too, but the cleanup stops
    // there: the class key itself remains.
    EXPECT_FALSE(
        KeyExists(HKEY_CLASSES_ROOT,
                  "CLSID\\{BBBBBBBB-1111-2222-3333-444444444444}\\Implemented Categories"));
    EXPECT_TRUE(KeyExists(HKEY_CLASSES_ROOT, "CLSID\\{BBBBBBBB-1111-2222-3333-444444444444}"));
    // Removing a category that is not there succeeds, as unregistering twice does elsewhere.
    EXPECT_EQ(wren::UnregisterClassImplCategories(kClass, {kCat2}), S_OK);
}

}  // namespace
