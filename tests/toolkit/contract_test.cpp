// The toolkit contract: every named operation sits at the vtable slot the contract fixes. The slot
// is read from the pointer to the virtual member function, which under the Itanium C++ ABI (GCC
// and clang) holds 1 + the byte offset of the function's entry in the vtable.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "toolkit/heron.h"

namespace {

// Reads the slot out of the raw bits of the member pointer. With 8-byte pointers, the entry at
// slot 3 has byte offset 24, so ptr is 25 and (25 - 1) / 8 gives 3. C is deduced as the class that
// declares the member, so an inherited method is counted in the vtable of its base.
template <class C, class F>
long SlotOf(F C::*member) {
    // The copy below relies on the two-word layout; another layout must stop the build rather than
    // yield wrong slots.
    static_assert(sizeof(member) == 2 * sizeof(void*));
    struct {
        uintptr_t ptr;
        ptrdiff_t adjust;
    } rep;
    std::memcpy(&rep, &member, sizeof rep);
    // Entry offsets are multiples of the pointer size, so adding 1 makes a virtual member's value
    // odd. An even value is a plain function address, and the -1 matches no slot expected below.
    if ((rep.ptr & 1) == 0)
        return -1;  // not virtual
    return static_cast<long>((rep.ptr - 1) / sizeof(void*));
}

// A macro because the method name is needed twice: as part of the qualified member and as text in
// the failure message.
#define EXPECT_SLOT(slot, Interface, name) EXPECT_EQ(slot, SlotOf(&Interface::name)) << #name

// The three IUnknown methods take slots 0 to 2, so the interface's own methods start at 3. A
// virtual method inserted in the middle shifts all those after it, which is why one wrong
// insertion shows up as a run of failures.
TEST(ToolkitSlots, Scanner) {
    EXPECT_SLOT(0, IScanner, QueryInterface);
    EXPECT_SLOT(3, IScanner, Open);
    EXPECT_SLOT(4, IScanner, Close);
    EXPECT_SLOT(5, IScanner, Lock);
    EXPECT_SLOT(6, IScanner, Unlock);
    EXPECT_SLOT(7, IScanner, GetLampStatus);
    EXPECT_SLOT(8, IScanner, LampOn);
    EXPECT_SLOT(10, IScanner, GetScannerCapabilities);
    EXPECT_SLOT(11, IScanner, GetBufferInfo);
    EXPECT_SLOT(12, IScanner, PrepareScan);
    EXPECT_SLOT(13, IScanner, FinishOpen);
    EXPECT_SLOT(14, IScanner, SetScanParameters);
    EXPECT_SLOT(15, IScanner, SetGammaTables);
    EXPECT_SLOT(16, IScanner, StartScan);
    EXPECT_SLOT(17, IScanner, EndScan);
    EXPECT_SLOT(19, IScanner, ReadScanData);
}

// The numbers run on from one interface to the next (9 to 10, then 14 to 15), as they do when each
// extends the one before. A method appended to an earlier interface therefore moves the slots of
// the later ones.
TEST(ToolkitSlots, Feeder) {
    EXPECT_SLOT(5, IADF2, GetADFReady);
    EXPECT_SLOT(6, IADF2, GetADF2Capabilities);
    EXPECT_SLOT(7, IADF2, SetADFOptions);
    EXPECT_SLOT(8, IADF2, ADFEndOfJob);
    EXPECT_SLOT(9, IADF2, PaperFeed);
    EXPECT_SLOT(10, IADF3, GetADF3Capabilities);
    EXPECT_SLOT(11, IADF3, GetDuplexEnabled);
    EXPECT_SLOT(13, IADF3, BeginADFJob);
    EXPECT_SLOT(14, IADF3, EndADFJob);
    EXPECT_SLOT(15, IADF4, GetADF4Capabilities);
    EXPECT_SLOT(23, IADF4, GetJamLocation);
}

TEST(ToolkitSlots, TransparencyAdapter) {
    EXPECT_SLOT(3, IXPA, GetXPACapabilities);
    EXPECT_SLOT(5, IXPA, XPALampOn);
    EXPECT_SLOT(7, IXPA2, GetXPALampStatus);
    EXPECT_SLOT(8, IXPA3, GetXPA3Capabilities);
    EXPECT_SLOT(9, IXPA3, GetTemplateCapabilities);
    EXPECT_SLOT(10, IXPA3, GetMediaCapabilities);
    EXPECT_SLOT(12, IXPATemplate, SelectTemplate);
}

// Counting restarts at 3 for each interface here, directly after the IUnknown methods, so a change
// in one of them leaves the slots of the others alone.
TEST(ToolkitSlots, Services) {
    EXPECT_SLOT(3, IDeviceValues, GetDeviceValuesCapabilities);
    EXPECT_SLOT(4, IDeviceValues, ReadValue);
    EXPECT_SLOT(5, IDeviceValues, WriteValue);
    EXPECT_SLOT(3, ICompression, GetCompressionCapabilities);
    EXPECT_SLOT(4, ICompression, SetCompressionType);
    EXPECT_SLOT(5, ICompression, SetCompressionLongevity);
    EXPECT_SLOT(6, ICompression, SetCompressionOption);
    EXPECT_SLOT(3, ILampTimer, SetLampTimeout);
    EXPECT_SLOT(3, IControlPanel, GetControlPanelCapabilities);
    EXPECT_SLOT(8, IControlPanel, SetPanelString);
    EXPECT_SLOT(3, IHWProperty, GetHWPropString);
    EXPECT_SLOT(4, IHWProperty, GetHWPropDword);
    EXPECT_SLOT(3, ISensor, GetSensorCapabilities);
    EXPECT_SLOT(5, ISensor, SetRGBMatrix);
    EXPECT_SLOT(3, IReserve, JobReserveHW);
    EXPECT_SLOT(4, IReserve, JobReleaseHW);
    EXPECT_SLOT(5, IReserve, GetUserReadyToScanState);
    EXPECT_SLOT(6, IReserve, SetUserReadyToScanState);
    EXPECT_SLOT(3, ISPF, GetSPFCapabilities);
    EXPECT_SLOT(4, ISPF, ReadSPF);
    EXPECT_SLOT(3, IResolution, GetResCapabilities);
    EXPECT_SLOT(3, IResCCD, GetResCCDCapabilities);
    EXPECT_SLOT(3, IEvents, GetEventCapabilities);
    EXPECT_SLOT(4, IEvents, SendApplicationEvent);
    EXPECT_SLOT(5, IEvents, Subscribe);
    EXPECT_SLOT(6, IEvents, Unsubscribe);
    EXPECT_SLOT(3, IHeronEventSink, OnHeronEvent);
    EXPECT_SLOT(3, IHeronClassFactory, CreateScannerForModel);
}

// QueryInterface selects an interface by its identifier alone, so two equal ones could not be told
// apart by a caller. The list is kept by hand: a new interface is covered only once it is added
// here.
TEST(ToolkitInterfaces, IdentifiersAreDistinct) {
    const IID* ids[] = {&IID_IScanner,
                        &IID_IADF2,
                        &IID_IADF3,
                        &IID_IADF4,
                        &IID_IXPA,
                        &IID_IXPA2,
                        &IID_IXPA3,
                        &IID_IXPATemplate,
                        &IID_IDeviceValues,
                        &IID_ICompression,
                        &IID_ILampTimer,
                        &IID_IControlPanel,
                        &IID_IHWProperty,
                        &IID_ISensor,
                        &IID_IReserve,
                        &IID_ISPF,
                        &IID_IResolution,
                        &IID_IResCCD,
                        &IID_IEvents,
                        &IID_IHeronEventSink,
                        &IID_IHeronClassFactory,
                        &IID_IUnknown};
    // Starting j after i compares each pair once and no identifier with itself. The message gives
    // zero-based positions in ids: "1 and 2" means IADF2 and IADF3.
    for (size_t i = 0; i < std::size(ids); ++i)
        for (size_t j = i + 1; j < std::size(ids); ++j)
            EXPECT_FALSE(IsEqualGUID(*ids[i], *ids[j])) << i << " and " << j;
}

}  // namespace
