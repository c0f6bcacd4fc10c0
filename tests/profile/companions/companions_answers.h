// Where the profile tests' device information and ContextMgr servers take their answers from and
// leave a record of the calls they received: values under one registry key.
#pragma once

// HKEY_LOCAL_MACHINE\<kCompanionsKey>
//   "InstallRegPath"   REG_SZ   answer of QueryDeviceProperty("InstallRegPath"); absent: E_FAIL
//   "QueryResult"      REG_DWORD a failure HRESULT QueryDeviceProperty returns instead
//   "ProdClassDataDir" REG_SZ   answer of ResolvePathVariable("$ProdClassDataDir$"); absent: E_FAIL
//   "ResolveResult"    REG_DWORD a failure HRESULT ResolvePathVariable returns instead
// written by the servers:
//   "QueryCalls", "ResolveCalls"  REG_DWORD  calls received
//   "QueriedModel"     REG_SZ   wszModelNumber of the record QueryDeviceProperty was given
//   "QueriedProperty"  REG_SZ   the property name it was asked for
//   "ResolvedContext", "ResolvedVariable"  REG_SZ  the arguments of ResolvePathVariable
inline constexpr const char kCompanionsKey[] = "Software\\WrenTest\\ProfileCompanions";
