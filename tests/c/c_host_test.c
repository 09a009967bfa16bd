/* A C host that links libdirudo.so, with no Python in the process, and checks
 * the C interface: the record layout, user data, the start report, the
 * null-handle abort and the version. */
#include <dirudo.h>

#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>
#include <signal.h>

_Static_assert(sizeof(dirudo_event) == 80, "record size");
_Static_assert(offsetof(dirudo_event, app) == 8, "app");
_Static_assert(offsetof(dirudo_event, title) == 16, "title");
_Static_assert(offsetof(dirudo_event, mixed_path) == 24, "mixed_path");
_Static_assert(offsetof(dirudo_event, others_path) == 32, "others_path");
_Static_assert(offsetof(dirudo_event, self_path) == 40, "self_path");
_Static_assert(offsetof(dirudo_event, message) == 48, "message");
_Static_assert(offsetof(dirudo_event, speakers) == 56, "speakers");
_Static_assert(offsetof(dirudo_event, permission) == 64, "permission");
_Static_assert(offsetof(dirudo_event, status) == 68, "status");
_Static_assert(offsetof(dirudo_event, capture_kind) == 72, "capture_kind");
_Static_assert(offsetof(dirudo_event, capturing) == 76, "capturing");

static int passed, failed;

#define CHECK(cond)                                                   \
  do {                                                                \
    if (cond) {                                                       \
      ++passed;                                                       \
    } else {                                                          \
      ++failed;                                                       \
      fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
    }                                                                 \
  } while (0)

struct seen {
  int count;
  uint32_t kinds[16];
  uint32_t permissions[16];
  uint32_t statuses[16];
  int pointers_null[16];
};

static void record_event(const dirudo_event *e, void *user_data) {
  struct seen *s = user_data;
  if (s->count < 16) {
    s->kinds[s->count] = e->kind;
    s->permissions[s->count] = e->permission;
    s->statuses[s->count] = e->status;
    s->pointers_null[s->count] = !e->app && !e->title && !e->mixed_path && !e->others_path &&
                                 !e->self_path && !e->message && !e->speakers && !e->capture_kind &&
                                 !e->capturing;
  }
  s->count++;
}

static void test_version(void) {
  const char *v = dirudo_version();
  CHECK(strcmp(v, "0.2.1") == 0);
  CHECK(dirudo_version() == v);
}

static void test_start_reports_before_returning(void) {
  struct seen first = {0}, second = {0};
  dirudo_listener *l = dirudo_new();
  CHECK(l != NULL);
  dirudo_on(l, record_event, &first);
  dirudo_on(l, record_event, &second); /* same callback, other user data: two handlers */
  dirudo_set_sample_rate(l, 44100);
  dirudo_set_output_dir(l, "/tmp");
  dirudo_set_output_dir(l, "\xff\xfe not utf-8"); /* ignored */
  CHECK(dirudo_start(l) == 0);
  /* The empty sim desktop grants everything. */
  CHECK(first.count == 3 && second.count == 3);
  CHECK(first.kinds[0] == DIRUDO_PERMISSION_STATUS && first.permissions[0] == DIRUDO_SCREEN_CAPTURE &&
        first.statuses[0] == DIRUDO_GRANTED);
  CHECK(first.kinds[1] == DIRUDO_PERMISSION_STATUS && first.permissions[1] == DIRUDO_MICROPHONE &&
        first.statuses[1] == DIRUDO_GRANTED);
  CHECK(first.kinds[2] == DIRUDO_PERMISSIONS_GRANTED && first.pointers_null[2]);
  CHECK(first.pointers_null[0] && first.pointers_null[1]);
  CHECK(dirudo_start(l) == -1); /* already running */
  dirudo_stop(l);
  dirudo_stop(l);
  CHECK(dirudo_start(l) == 0);
  dirudo_stop(l);
  dirudo_free(l);
  dirudo_free(NULL);
  dirudo_set_output_dir(NULL, NULL); /* a null path returns before the handle is looked at */
}

/* Runs `body` in a child; true when it aborted with `expected` on stderr. */
static int aborts_with(void (*body)(void), const char *expected) {
  int pipefd[2];
  if (pipe(pipefd) != 0) return 0;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    body();
    _exit(0);
  }
  close(pipefd[1]);
  char buffer[256] = {0};
  ssize_t n = read(pipefd[0], buffer, sizeof buffer - 1);
  (void)n;
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT && strstr(buffer, expected) != NULL;
}

static void start_null(void) { dirudo_start(NULL); }
static void set_dir_null_handle(void) { dirudo_set_output_dir(NULL, "/tmp"); }
static void on_null(void) { dirudo_on(NULL, record_event, NULL); }

static void test_null_handle_aborts(void) {
  CHECK(aborts_with(start_null, "dirudo: null handle"));
  CHECK(aborts_with(set_dir_null_handle, "dirudo: null handle"));
  CHECK(aborts_with(on_null, "dirudo: null handle"));
}

int main(void) {
  test_version();
  test_start_reports_before_returning();
  test_null_handle_aborts();
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
