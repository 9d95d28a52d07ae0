/* drive_pages.exe SHOT_DIR COMMAND_LINE [STEP...]: starts the program and answers its pages as a
   user would, from the keyboard. A STEP is TEXT|NAME|KEYS: wait until a visible window shows
   TEXT, photograph its top-level window into SHOT_DIR/NAME.png (SHOT_DIR is a Unix path), then
   type KEYS, a comma-separated list of enter, tab, shift+tab, space, up, down, or a letter.
   Exits with the program's exit code once it ends, or 100 when a step is not reached. */
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

/* Starts one program and walks it through the steps in strict order: find a window by its text,
   raise and repaint it, capture it through a Unix shell, then inject keystrokes. The window handle
   found by the search is the one that is captured and brought to the foreground, and injected keys
   go to whatever has the focus, so the keys must come last. A missing window or a malformed step
   terminates the program, while a failed screenshot is only reported. Time limits add up the poll
   intervals and not the time spent in between, so real waits can run longer. */
enum { kStepTimeoutMs = 60000, kShotTimeoutMs = 20000, kPollMs = 100 };

/* Carries the wanted text into the enumeration callbacks and the match back out; top stays NULL
   until something matches. */
struct Search {
  const wchar_t* text;
  HWND top;
};

/* Case-sensitive substring test on the first 1023 characters. A window that is hidden, hung or
   slower than a second counts as not showing the text, and an empty text matches a visible window
   that answers. */
static BOOL ShowsText(HWND window, const wchar_t* text) {
  wchar_t buffer[1024];
  DWORD_PTR length = 0;
  if (!IsWindowVisible(window)) return FALSE;
  buffer[0] = 0;
  /* Another process's controls: through the message, which the system carries across. */
  if (!SendMessageTimeoutW(window, WM_GETTEXT, sizeof buffer / sizeof buffer[0], (LPARAM)buffer, SMTO_ABORTIFHUNG,
                           1000, &length))
    return FALSE;
  return wcsstr(buffer, text) != NULL;
}

static BOOL CALLBACK SearchChild(HWND child, LPARAM context) {
  struct Search* search = (struct Search*)context;
  if (ShowsText(child, search->text)) {
    /* The match may be a deeply nested control, but the capture and the foreground call need the
       whole window. */
    search->top = GetAncestor(child, GA_ROOT);
    return FALSE;
  }
  return TRUE;
}

static BOOL CALLBACK SearchTop(HWND top, LPARAM context) {
  struct Search* search = (struct Search*)context;
  if (!IsWindowVisible(top)) return TRUE;
  if (ShowsText(top, search->text)) {
    search->top = top;
    return FALSE;
  }
  EnumChildWindows(top, SearchChild, context);
  /* The result of EnumChildWindows is not needed: a filled top stops the outer enumeration too. */
  return search->top == NULL;
}

/* Returns NULL both on timeout, after 600 rounds of 100 ms, and when the process ends first. */
static HWND WaitForText(const wchar_t* text, HANDLE process) {
  for (DWORD waited = 0; waited < kStepTimeoutMs; waited += kPollMs) {
    struct Search search = {text, NULL};
    EnumWindows(SearchTop, (LPARAM)&search);
    if (search.top) return search.top;
    /* Doubles as the pause between rounds, so the program's exit is noticed at once. */
    if (WaitForSingleObject(process, kPollMs) == WAIT_OBJECT_0) return NULL;
  }
  return NULL;
}

static BOOL Exists(const char* unixPath) {
  char path[MAX_PATH + 4];
  /* Under Wine, Z: is normally the Unix root: /tmp/a.png becomes Z:/tmp/a.png. */
  snprintf(path, sizeof path, "Z:%s", unixPath);
  return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

/* imagemagick's import writes a temporary file that is renamed once complete. */
static BOOL Photograph(HWND top, const char* dir, const char* name) {
  RECT rect;
  char path[MAX_PATH], command[3 * MAX_PATH];
  STARTUPINFOA startup;
  PROCESS_INFORMATION process;
  GetWindowRect(top, &rect);
  snprintf(path, sizeof path, "%s/%s.png", dir, name);
  /* The old picture is removed first, or Exists would accept one from an earlier run. The crop is
     width, height, left, top: a window from (100,50) to (740,530) gives 640x480+100+50. */
  snprintf(command, sizeof command,
           "Z:\\bin\\sh -c \"mkdir -p '%s' && rm -f '%s' && /usr/bin/import -window root -crop %ldx%ld+%ld+%ld +repage "
           "'%s.part.png' && /bin/mv '%s.part.png' '%s'\"",
           dir, path, rect.right - rect.left, rect.bottom - rect.top, rect.left, rect.top, path, path, path);
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  if (!CreateProcessA(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) return FALSE;
  WaitForSingleObject(process.hProcess, kShotTimeoutMs);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  /* Success is judged by the finished file alone, not by the shell's exit code. */
  for (DWORD waited = 0; waited < kShotTimeoutMs; waited += kPollMs) {
    if (Exists(path)) return TRUE;
    Sleep(kPollMs);
  }
  return FALSE;
}

static void Key(WORD vk, BOOL up) {
  INPUT input;
  memset(&input, 0, sizeof input);
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = vk;
  input.ki.wScan = (WORD)MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
  input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
  SendInput(1, &input, sizeof input);
}

/* Keys are sent as they are parsed, so those before a bad token have already been typed when this
   returns FALSE. An empty list types nothing and succeeds; an empty token, as in "tab,,enter", is
   refused. */
static BOOL Type(const char* keys) {
  char token[32];
  while (*keys) {
    size_t length = strcspn(keys, ",");
    WORD vk = 0;
    BOOL shift = FALSE;
    if (length >= sizeof token) return FALSE;
    memcpy(token, keys, length);
    token[length] = 0;
    /* Steps over the comma only if there is one, so the last token ends on the terminator. */
    keys += length + (keys[length] == ',');
    if (!strcmp(token, "enter")) vk = VK_RETURN;
    else if (!strcmp(token, "tab")) vk = VK_TAB;
    else if (!strcmp(token, "shift+tab")) vk = VK_TAB, shift = TRUE;
    else if (!strcmp(token, "space")) vk = VK_SPACE;
    else if (!strcmp(token, "up")) vk = VK_UP;
    else if (!strcmp(token, "down")) vk = VK_DOWN;
    else if (length == 1 && token[0] >= 'a' && token[0] <= 'z') vk = (WORD)(token[0] - 'a' + 'A');
    else return FALSE;
    if (shift) Key(VK_SHIFT, FALSE);
    Key(vk, FALSE);
    Key(vk, TRUE);
    if (shift) Key(VK_SHIFT, TRUE);
    Sleep(150);
  }
  return TRUE;
}

int wmain(int argc, wchar_t** argv) {
  char dir[MAX_PATH];
  STARTUPINFOW startup;
  PROCESS_INFORMATION process;
  DWORD code = 100;
  if (argc < 3) {
    fputs("usage: drive_pages SHOT_DIR COMMAND_LINE TEXT|NAME|KEYS...\n", stderr);
    return 2;
  }
  WideCharToMultiByte(CP_UTF8, 0, argv[1], -1, dir, sizeof dir, NULL, NULL);
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  /* CreateProcessW may write to its command line, so it needs a writable string such as argv[2]. */
  if (!CreateProcessW(NULL, argv[2], NULL, NULL, FALSE, 0, NULL, NULL, &startup, &process)) {
    fprintf(stderr, "cannot start %ls (%lu)\n", argv[2], GetLastError());
    return 2;
  }
  for (int i = 3; i < argc; ++i) {
    wchar_t step[1024];
    char name[MAX_PATH], keys[256];
    wchar_t* second;
    wchar_t* third;
    HWND top;
    wcsncpy(step, argv[i], 1023);
    /* wcsncpy adds no terminator when the step fills the buffer. */
    step[1023] = 0;
    second = wcschr(step, L'|');
    third = second ? wcschr(second + 1, L'|') : NULL;
    if (!third) {
      fprintf(stderr, "bad step %ls\n", argv[i]);
      TerminateProcess(process.hProcess, 101);
      return 2;
    }
    *second++ = 0;
    *third++ = 0;
    WideCharToMultiByte(CP_UTF8, 0, second, -1, name, sizeof name, NULL, NULL);
    WideCharToMultiByte(CP_UTF8, 0, third, -1, keys, sizeof keys, NULL, NULL);
    top = WaitForText(step, process.hProcess);
    if (!top) {
      fprintf(stderr, "no window showed \"%ls\" (step %s)\n", step, name);
      TerminateProcess(process.hProcess, 100);
      return 100;
    }
    /* Painted before it is photographed, in front before it is typed at. */
    SetWindowPos(top, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    RedrawWindow(top, NULL, NULL, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(500);
    if (!Photograph(top, dir, name)) fprintf(stderr, "no screenshot of step %s\n", name);
    SetForegroundWindow(top);
    Sleep(200);
    if (!Type(keys)) {
      fprintf(stderr, "bad keys in step %s\n", name);
      TerminateProcess(process.hProcess, 101);
      return 2;
    }
    printf("%s: answered\n", name);
    fflush(stdout);
  }
  if (WaitForSingleObject(process.hProcess, kStepTimeoutMs) != WAIT_OBJECT_0) {
    fputs("the program did not end after the last step\n", stderr);
    TerminateProcess(process.hProcess, 102);
    return 100;
  }
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return (int)code;
}
