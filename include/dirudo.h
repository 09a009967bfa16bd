/* dirudo: a meeting listener. The C interface.
 *
 * A listener watches the desktop for online meetings and reports their
 * lifecycle as events to the callbacks registered with dirudo_on. Callbacks
 * run on the thread that produced the event, possibly several at once; the
 * record and its strings are valid only during the call.
 *
 * Call dirudo_stop before dirudo_free: a running listener keeps delivering
 * events to its callbacks after its handle is freed. A null handle passed to
 * any function but dirudo_free aborts the process with "dirudo: null handle".
 */
#ifndef DIRUDO_H
#define DIRUDO_H

#include <stdint.h>

#if defined(_WIN32)
#define DIRUDO_API
#else
#define DIRUDO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Event kinds (dirudo_event.kind). */
enum {
  DIRUDO_PERMISSION_STATUS = 0,
  DIRUDO_PERMISSIONS_GRANTED = 1,
  DIRUDO_MEETING_DETECTED = 2,
  DIRUDO_MEETING_UPDATED = 3,
  DIRUDO_MEETING_ENDED = 4,
  DIRUDO_RECORDING_STARTED = 5,
  DIRUDO_RECORDING_ENDED = 6,
  DIRUDO_RECORDING_READY = 7,
  DIRUDO_CAPTURE_STATUS = 8,
  DIRUDO_ERROR = 9,
  DIRUDO_SPEAKER_CHANGED = 10
};

/* dirudo_event.permission */
enum { DIRUDO_MICROPHONE = 0, DIRUDO_SCREEN_CAPTURE = 1, DIRUDO_ACCESSIBILITY = 2 };
/* dirudo_event.status */
enum { DIRUDO_GRANTED = 0, DIRUDO_NOT_REQUESTED = 1, DIRUDO_DENIED = 2 };
/* dirudo_event.capture_kind */
enum { DIRUDO_AUDIO = 0, DIRUDO_VIDEO = 1 };

/* One event, 80 bytes. Only the fields of its kind are set; every other
 * pointer is null and every other number 0. Strings are NUL-terminated UTF-8;
 * a text that holds a NUL byte, or a path that is not UTF-8, arrives as "".
 * `speakers` joins the speaking participants' names with one TAB. The
 * process ID of a detected meeting is not carried. */
typedef struct dirudo_event {
  uint32_t kind;
  uint32_t reserved; /* alignment; content unspecified */
  const char *app;
  const char *title;
  const char *mixed_path;
  const char *others_path;
  const char *self_path;
  const char *message;
  const char *speakers;
  uint32_t permission;
  uint32_t status;
  uint32_t capture_kind;
  uint32_t capturing;
} dirudo_event;

typedef struct dirudo_listener dirudo_listener;

typedef void (*dirudo_event_cb)(const dirudo_event *event, void *user_data);

/* A new listener with the defaults (16000 Hz, the current directory); never null. */
DIRUDO_API dirudo_listener *dirudo_new(void);
/* Releases the handle; null does nothing. */
DIRUDO_API void dirudo_free(dirudo_listener *listener);
/* Registers a callback; user_data is passed back unchanged. Not from inside a callback. */
DIRUDO_API void dirudo_on(dirudo_listener *listener, dirudo_event_cb callback, void *user_data);
/* Records every detected meeting from now on. */
DIRUDO_API void dirudo_auto_record(dirudo_listener *listener);
/* Records the meeting in progress; outcomes arrive as events. */
DIRUDO_API void dirudo_record(dirudo_listener *listener);
/* Sets the WAV output directory; a null path, or bytes that are not UTF-8, change nothing. */
DIRUDO_API void dirudo_set_output_dir(dirudo_listener *listener, const char *path);
/* Sets the PCM sample rate in Hz for the next recording. */
DIRUDO_API void dirudo_set_sample_rate(dirudo_listener *listener, uint32_t hz);
/* Starts monitoring: 0 on success, -1 on failure. The permission report
 * reaches the callbacks before it returns. */
DIRUDO_API int32_t dirudo_start(dirudo_listener *listener);
/* Stops monitoring and ends an active recording; waits for nothing. */
DIRUDO_API void dirudo_stop(dirudo_listener *listener);
/* "0.2.1"; static, not to be freed. */
DIRUDO_API const char *dirudo_version(void);

#ifdef __cplusplus
}
#endif

#endif /* DIRUDO_H */
