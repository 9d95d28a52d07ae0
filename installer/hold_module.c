/* hold_module.exe DLL FLAG: keeps DLL loaded, as a running host does, until FLAG is deleted.
   FLAG is created once the DLL is loaded, so that the caller knows when to go on. */
#include <stdio.h>
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    fputs("usage: hold_module DLL FLAG\n", stderr);
    return 2;
  }
  HMODULE module = LoadLibraryW(argv[1]);
  if (!module) {
    fprintf(stderr, "cannot load %ls (%lu)\n", argv[1], GetLastError());
    return 1;
  }
  HANDLE flag = CreateFileW(argv[2], GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, NULL, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (flag == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "cannot create %ls (%lu)\n", argv[2], GetLastError());
    return 1;
  }
  CloseHandle(flag);
  while (GetFileAttributesW(argv[2]) != INVALID_FILE_ATTRIBUTES) Sleep(50);
  FreeLibrary(module);
  return 0;
}
