// SPDX-License-Identifier: MIT
// Start-up step stamps for the benchmark's breakdown, loaded with LD_PRELOAD.
// Wraps the few GTK and WebKitGTK calls that mark a step, and the spawning of
// the engine's processes; each stamp is one line appended to the file named
// by STEP_TRACE_FILE: "<wall-clock s> <process CPU s> <pid> <process> <step>".
// CPU time tells work apart from waiting on a loaded machine.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void stamp(const char* step) {
  const char* file = getenv("STEP_TRACE_FILE");
  if (file == NULL) return;
  struct timespec now, cpu;
  clock_gettime(CLOCK_REALTIME, &now);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  char name[64] = "?";
  FILE* comm = fopen("/proc/self/comm", "r");
  if (comm != NULL) {
    if (fgets(name, sizeof name, comm) != NULL) name[strcspn(name, "\n")] = 0;
    fclose(comm);
  }
  char line[512];
  int size = snprintf(line, sizeof line, "%lld.%09ld %lld.%09ld %d %s %s\n", (long long)now.tv_sec,
                      now.tv_nsec, (long long)cpu.tv_sec, cpu.tv_nsec, (int)getpid(), name, step);
  int fd = open(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, line, (size_t)size) < 0) {
  }
  close(fd);
}

static void* next(const char* symbol) { return dlsym(RTLD_NEXT, symbol); }

__attribute__((constructor)) static void started(void) { stamp("process ready for main"); }

typedef int gboolean;
typedef void* gpointer;

int pthread_join(pthread_t thread, void** result) {
  static int (*real)(pthread_t, void**);
  if (real == NULL) real = (int (*)(pthread_t, void**))next("pthread_join");
  static int first = 1;
  int error = real(thread, result);
  if (first) {
    first = 0;
    stamp("first thread joined (context built)");
  }
  return error;
}

gboolean gtk_init_check(int* argc, char*** argv) {
  static gboolean (*real)(int*, char***);
  if (real == NULL) real = (gboolean(*)(int*, char***))next("gtk_init_check");
  stamp("gtk_init_check");
  gboolean ok = real(argc, argv);
  stamp("gtk_init_check done");
  return ok;
}

gpointer webkit_web_context_new_with_website_data_manager(gpointer manager) {
  static gpointer (*real)(gpointer);
  if (real == NULL)
    real = (gpointer(*)(gpointer))next("webkit_web_context_new_with_website_data_manager");
  stamp("web context");
  gpointer context = real(manager);
  stamp("web context done");
  return context;
}

void webkit_cookie_manager_set_persistent_storage(gpointer manager, const char* file, int kind) {
  static void (*real)(gpointer, const char*, int);
  if (real == NULL)
    real =
        (void (*)(gpointer, const char*, int))next("webkit_cookie_manager_set_persistent_storage");
  stamp("cookie storage");
  real(manager, file, kind);
  stamp("cookie storage done");
}

gpointer webkit_web_view_new(void) {
  static gpointer (*real)(void);
  if (real == NULL) real = (gpointer(*)(void))next("webkit_web_view_new");
  stamp("web view");
  gpointer view = real();
  stamp("web view done");
  return view;
}

void webkit_web_view_load_uri(gpointer view, const char* uri) {
  static void (*real)(gpointer, const char*);
  if (real == NULL) real = (void (*)(gpointer, const char*))next("webkit_web_view_load_uri");
  stamp("load_uri");
  real(view, uri);
  stamp("load_uri done");
}

void gtk_widget_show_all(gpointer widget) {
  static void (*real)(gpointer);
  if (real == NULL) real = (void (*)(gpointer))next("gtk_widget_show_all");
  stamp("show window");
  real(widget);
  stamp("show window done");
}

void gtk_main(void) {
  static void (*real)(void);
  if (real == NULL) real = (void (*)(void))next("gtk_main");
  stamp("main loop");
  real();
}

void webkit_policy_decision_use(gpointer decision) {
  static void (*real)(gpointer);
  if (real == NULL) real = (void (*)(gpointer))next("webkit_policy_decision_use");
  static int first = 1;
  if (first) {
    first = 0;
    stamp("first navigation allowed");
  }
  real(decision);
}

gpointer g_subprocess_launcher_spawnv(gpointer launcher, const char* const* argv, gpointer* error) {
  static gpointer (*real)(gpointer, const char* const*, gpointer*);
  if (real == NULL)
    real =
        (gpointer(*)(gpointer, const char* const*, gpointer*))next("g_subprocess_launcher_spawnv");
  char step[256];
  const char* program = argv[0];
  for (int i = 0; argv[i] != NULL; ++i) {
    if (strstr(argv[i], "WebKit") != NULL) program = argv[i];
  }
  const char* base = strrchr(program, '/');
  snprintf(step, sizeof step, "spawn %s", base == NULL ? program : base + 1);
  stamp(step);
  return real(launcher, argv, error);
}

unsigned int eglInitialize(gpointer display, int* major, int* minor) {
  static unsigned int (*real)(gpointer, int*, int*);
  if (real == NULL) real = (unsigned int (*)(gpointer, int*, int*))next("eglInitialize");
  stamp("eglInitialize");
  unsigned int ok = real(display, major, minor);
  stamp("eglInitialize done");
  return ok;
}
