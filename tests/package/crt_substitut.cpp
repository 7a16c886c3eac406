// Stands in, for the tests, for the part of the MSVC C runtime (libcmt.lib)
// that a clang-cl module without other runtime calls needs: the DLL entry
// point and the stack cookie. The real runtime is not on this machine; a
// user links the one that comes with MSVC.
extern "C" {
unsigned __security_cookie = 0xBB40E64Eu;
void __fastcall __security_check_cookie(unsigned cookie) {
    if (cookie != __security_cookie) __builtin_trap();
}
int __stdcall _DllMainCRTStartup(void*, unsigned long, void*) { return 1; }
}
