// A library that loads but is no server: it lacks DllGetClassObject and DllRegisterServer.
extern "C" int WrenTestNotAServer() {
    return 42;
}
