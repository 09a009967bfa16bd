/* A C host that links libdirudo.so, with no Python in the process, and checks
 * the C interface: the record layout, user data, the start report, the
 * null-handle abort and the version. Run as `dirudo_c_host_test output-dir`
 * on a scenario with a meeting, it checks where a recording's files go. */
#include <dirudo.h>

#include <pthread.h>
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
  CHECK(strcmp(v, DIRUDO_VERSION) == 0);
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

/* The first RecordingReady or Error, copied out on the delivering thread. */
struct outcome {
  pthread_mutex_t mutex;
  pthread_cond_t arrived;
  int done;
  uint32_t kind;
  char *paths[3];
};

static void keep_outcome(const dirudo_event *e, void *user_data) {
  struct outcome *o = user_data;
  if (e->kind != DIRUDO_RECORDING_READY && e->kind != DIRUDO_ERROR) return;
  pthread_mutex_lock(&o->mutex);
  if (!o->done) {
    o->done = 1;
    o->kind = e->kind;
    if (e->kind == DIRUDO_RECORDING_READY) {
      o->paths[0] = strdup(e->mixed_path);
      o->paths[1] = strdup(e->others_path);
      o->paths[2] = strdup(e->self_path);
    }
    pthread_cond_signal(&o->arrived);
  }
  pthread_mutex_unlock(&o->mutex);
}

/* A null path and one that is not UTF-8 change nothing: the files go to the
 * directory set before them, under the names RecordingReady gives. */
static void test_refused_output_dirs_leave_the_earlier_one(void) {
  char dir[] = "/tmp/dirudo-c-host-XXXXXX";
  CHECK(mkdtemp(dir) != NULL);
  struct outcome o = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_COND_INITIALIZER, 0, 0, {NULL, NULL, NULL}};
  dirudo_listener *l = dirudo_new();
  dirudo_on(l, keep_outcome, &o);
  dirudo_auto_record(l);
  dirudo_set_output_dir(l, dir);
  dirudo_set_output_dir(l, NULL);
  dirudo_set_output_dir(l, "/tmp/\xff\xfe not utf-8");
  CHECK(dirudo_start(l) == 0);
  pthread_mutex_lock(&o.mutex);
  while (!o.done) pthread_cond_wait(&o.arrived, &o.mutex);
  pthread_mutex_unlock(&o.mutex);
  dirudo_stop(l);
  dirudo_free(l);

  CHECK(o.kind == DIRUDO_RECORDING_READY);
  const size_t length = strlen(dir);
  for (int i = 0; i < 3; ++i) {
    const char *path = o.paths[i];
    CHECK(path != NULL && strncmp(path, dir, length) == 0 && path[length] == '/' &&
          strchr(path + length + 1, '/') == NULL && access(path, F_OK) == 0);
    if (path != NULL) unlink(path);
    free(o.paths[i]);
  }
  CHECK(rmdir(dir) == 0); /* nothing else was written there */
}

int main(int argc, char **argv) {
  if (argc == 2 && strcmp(argv[1], "output-dir") == 0) {
    test_refused_output_dirs_leave_the_earlier_one();
    printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
  }
  test_version();
  test_start_reports_before_returning();
  test_null_handle_aborts();
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
