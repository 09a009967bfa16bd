/* Records the first meeting the listener detects, then exits.
 *
 * Usage: record_first_meeting [OUTPUT_DIR]   (default: the current directory)
 *
 * Exit status: 0 once the recording's three WAV files are written, or when
 * the meeting ended without a recording; 1 when the recording failed; 130 on
 * Ctrl-C with nothing being recorded. Ctrl-C during a recording ends it, and
 * its files are still written before the program exits. */
#define _POSIX_C_SOURCE 200809L

#include <dirudo.h>

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* How long Ctrl-C waits for an ended recording's files to be written: long
 * enough for a long meeting's, bounded because a recording stopped before any
 * audio arrived writes nothing and reports nothing. */
enum { OUTCOME_WAIT_SECONDS = 30 };

/* What the callback tells main. Callbacks run on the library's threads,
 * sometimes several at once, so every field but `listener` is under `lock`.
 * Static: a callback may still run while main returns. */
static struct {
  pthread_mutex_t lock;
  pthread_cond_t changed;
  dirudo_listener *listener;
  int recording;   /* a recording of the meeting has started */
  int finished;    /* nothing more to wait for */
  int ready;       /* the recording's files are written */
  int failed;      /* an Error: a recording refused, or its files not written */
  int interrupted; /* Ctrl-C or SIGTERM */
  char *paths[3];  /* mixed, others, self: copies, the event's strings die with the call */
} run = {.lock = PTHREAD_MUTEX_INITIALIZER};

static const char *kind_name(uint32_t kind) {
  static const char *const names[] = {
      "PermissionStatus", "PermissionsGranted", "MeetingDetected", "MeetingUpdated",
      "MeetingEnded",     "RecordingStarted",   "RecordingEnded",  "RecordingReady",
      "CaptureStatus",    "Error",              "SpeakerChanged"};
  return kind < sizeof names / sizeof names[0] ? names[kind] : "Unknown";
}

/* One readable line per event; stdout's own lock keeps it whole when
 * callbacks print at once. */
static void print_event(const dirudo_event *e) {
  static const char *const permissions[] = {"Microphone", "ScreenCapture", "Accessibility"};
  static const char *const statuses[] = {"Granted", "NotRequested", "Denied"};
  const char *const labels[] = {"app", "title", "mixed_path", "others_path", "self_path", "message"};
  const char *const texts[] = {e->app, e->title, e->mixed_path, e->others_path, e->self_path, e->message};

  flockfile(stdout);
  fputs(kind_name(e->kind), stdout);
  for (size_t i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
    if (texts[i]) printf(" %s='%s'", labels[i], texts[i]);
  }
  if (e->speakers) {
    fputs(" speakers='", stdout);
    for (const char *c = e->speakers; *c; ++c) {
      if (*c == '\t') {
        fputs(", ", stdout);
      } else {
        putchar(*c);
      }
    }
    putchar('\'');
  }
  if (e->kind == DIRUDO_PERMISSION_STATUS && e->permission < 3 && e->status < 3) {
    printf(" permission=%s status=%s", permissions[e->permission], statuses[e->status]);
  }
  if (e->kind == DIRUDO_CAPTURE_STATUS) {
    printf(" capture_kind=%s capturing=%s", e->capture_kind == DIRUDO_VIDEO ? "Video" : "Audio",
           e->capturing ? "yes" : "no");
  }
  putchar('\n');
  fflush(stdout);
  funlockfile(stdout);
}

static void finish(void) {
  run.finished = 1;
  pthread_cond_broadcast(&run.changed);
}

static void on_event(const dirudo_event *e, void *user_data) {
  (void)user_data;
  print_event(e);
  if (e->kind == DIRUDO_MEETING_DETECTED) {
    /* Opt in. Not under run.lock: a refusal comes back as an Error, a start
     * as RecordingStarted, both to this callback before dirudo_record returns. */
    dirudo_record(run.listener);
    return;
  }
  pthread_mutex_lock(&run.lock);
  switch (e->kind) {
    case DIRUDO_RECORDING_STARTED:
      run.recording = 1;
      break;
    case DIRUDO_RECORDING_READY:
      run.paths[0] = strdup(e->mixed_path);
      run.paths[1] = strdup(e->others_path);
      run.paths[2] = strdup(e->self_path);
      run.ready = 1;
      finish();
      break;
    case DIRUDO_ERROR:
      run.failed = 1;
      finish();
      break;
    case DIRUDO_MEETING_ENDED:
      /* With a recording, its RecordingReady follows. */
      if (!run.recording) finish();
      break;
    default:
      break;
  }
  pthread_mutex_unlock(&run.lock);
}

/* Takes Ctrl-C and SIGTERM as an ordinary thread: a signal handler could not
 * lock a mutex or signal a condition variable. */
static void *wait_for_signal(void *signals) {
  int signal_number = 0;
  sigwait(signals, &signal_number);
  pthread_mutex_lock(&run.lock);
  run.interrupted = 1;
  pthread_cond_broadcast(&run.changed);
  pthread_mutex_unlock(&run.lock);
  return NULL;
}

int main(int argc, char **argv) {
  /* Blocked before the listener exists, so that every thread it starts
   * inherits the mask and the signals reach only wait_for_signal. */
  static sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, NULL);
  pthread_t signal_thread;
  if (pthread_create(&signal_thread, NULL, wait_for_signal, &signals) != 0) return 1;

  /* Timed waits on the monotonic clock: a wall-clock change cannot stretch them. */
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&run.changed, &attributes);
  pthread_condattr_destroy(&attributes);

  run.listener = dirudo_new();
  if (argc > 1) dirudo_set_output_dir(run.listener, argv[1]);
  dirudo_on(run.listener, on_event, NULL);
  int status = 0;
  if (dirudo_start(run.listener) != 0) {
    fputs("the listener did not start\n", stderr);
    status = 1;
  }

  pthread_mutex_lock(&run.lock);
  while (status == 0 && !run.finished && !run.interrupted) pthread_cond_wait(&run.changed, &run.lock);
  pthread_mutex_unlock(&run.lock);

  /* Ends a recording in progress; its files are written on one of the
   * library's threads, and reported there. */
  dirudo_stop(run.listener);

  pthread_mutex_lock(&run.lock);
  if (status == 0 && !run.finished) { /* interrupted */
    if (!run.recording) {
      status = 130;
    } else {
      struct timespec deadline;
      clock_gettime(CLOCK_MONOTONIC, &deadline);
      deadline.tv_sec += OUTCOME_WAIT_SECONDS;
      while (!run.finished) {
        if (pthread_cond_timedwait(&run.changed, &run.lock, &deadline) == ETIMEDOUT) break;
      }
      if (!run.finished) {
        fputs("the recording reported no outcome\n", stderr);
        status = 1;
      }
    }
  }
  if (status == 0 && run.failed) {
    fputs("the recording failed\n", stderr);
    status = 1;
  }
  if (status == 0 && run.ready) {
    if (run.paths[0] && run.paths[1] && run.paths[2]) {
      printf("mixed: %s\nothers: %s\nself: %s\n", run.paths[0], run.paths[1], run.paths[2]);
    } else {
      fputs("out of memory\n", stderr);
      status = 1;
    }
  }
  for (int i = 0; i < 3; ++i) {
    free(run.paths[i]);
    run.paths[i] = NULL;
  }
  pthread_mutex_unlock(&run.lock);

  dirudo_free(run.listener);

  /* Wakes the signal thread if no signal came, so that it can be joined. */
  pthread_kill(signal_thread, SIGTERM);
  pthread_join(signal_thread, NULL);
  return status;
}
