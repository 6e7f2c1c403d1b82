// SPDX-License-Identifier: MIT
// Programs are built with -municode, so the C run time starts at wmain. The
// portable entry function keeps its usual form and receives its arguments
// as UTF-8.
#include <stdlib.h>
#include <windows.h>

int main(int argc, char** argv);

int wmain(int argc, wchar_t** wargv) {
  char** argv = calloc((size_t)argc + 1, sizeof(char*));
  if (!argv) return 1;
  for (int i = 0; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, NULL, 0, NULL, NULL);
    argv[i] = malloc(size > 0 ? (size_t)size : 1);
    if (!argv[i]) return 1;
    argv[i][0] = '\0';
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, wargv[i], -1, argv[i], size, NULL, NULL);
  }
  return main(argc, argv);
}
