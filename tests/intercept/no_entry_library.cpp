// A loadable library without DllRegisterServer, standing in for a damaged component.
extern "C" int fetchmoorNotTheEntryPoint() {
    return 42;
}
