// Runs a program the way a Flatpak sandbox runs an app, for the tests of the
// real desktop: in a PID namespace and a mount namespace of its own, as
// process 2 there (the sandbox's init is 1), with its own /proc and, when an
// app ID is given, a /.flatpak-info naming it. The rest of the file system is
// the host's, bound into a root of the sandbox's own. Needs root.
//
//   dirudo_test_sandbox ROOT_DIRECTORY APP_ID|- PROGRAM [ARGUMENTS...]
//
// ROOT_DIRECTORY is an empty directory that becomes the sandbox's root (a
// tmpfs there, seen only inside). Ending this process (SIGTERM, SIGINT) ends
// the program, then the sandbox; its exit status is the program's.
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

volatile sig_atomic_t g_forward_to = 0;

void forward(int signal) {
  if (g_forward_to > 0) kill(g_forward_to, signal);
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "dirudo_test_sandbox: %s: %s\n", what, std::strerror(errno));
  _exit(125);
}

// Forwards SIGTERM and SIGINT to `child`, reaps everything that ends and
// returns the child's exit status once it ends.
int wait_forwarding(pid_t child) {
  g_forward_to = child;
  struct sigaction action {};
  action.sa_handler = forward;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (;;) {
    int status = 0;
    const pid_t ended = waitpid(-1, &status, 0);
    if (ended < 0) {
      if (errno == EINTR) continue;
      return 125;
    }
    if (ended != child) continue;  // an orphan the sandbox's init inherited
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + WTERMSIG(status);
  }
}

// Starts `run` in a child with the signals blocked until it is known.
template <class Run>
pid_t start_child(Run run) {
  const pid_t child = fork();
  if (child < 0) fail("fork");
  if (child == 0) _exit(run());
  return child;
}

// The host's top-level directories bound into `root` (and its top-level
// symbolic links copied, such as /lib -> usr/lib), all but /proc.
void bind_host_into(const std::string& root) {
  DIR* top = opendir("/");
  if (top == nullptr) fail("opendir /");
  while (const dirent* entry = readdir(top)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == "proc") continue;
    const std::string host = "/" + name;
    const std::string inside = root + host;
    struct stat info {};
    if (lstat(host.c_str(), &info) != 0) continue;
    if (S_ISLNK(info.st_mode)) {
      std::vector<char> target(static_cast<std::size_t>(info.st_size) + 1 + 4096);
      const ssize_t n = readlink(host.c_str(), target.data(), target.size() - 1);
      if (n < 0) fail("readlink");
      target[static_cast<std::size_t>(n)] = '\0';
      if (symlink(target.data(), inside.c_str()) != 0) fail("symlink");
    } else if (S_ISDIR(info.st_mode)) {
      if (mkdir(inside.c_str(), 0755) != 0) fail("mkdir");
      if (mount(host.c_str(), inside.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
        fail("bind mount");
      }
    }
  }
  closedir(top);
}

void write_flatpak_info(const std::string& root, const std::string& app_id) {
  const std::string path = root + "/.flatpak-info";
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("open .flatpak-info");
  const std::string text = "[Application]\nname=" + app_id + "\n";
  if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) fail("write");
  close(fd);
}

// Process 1 of the sandbox: makes its file system, then starts the program
// as process 2 and stays until it ends.
int sandbox_init(const std::string& root, const std::string& app_id, char** program) {
  // Gone with the host side, whatever ends it; the kernel then ends every
  // process of the namespace.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (unshare(CLONE_NEWNS) != 0) fail("unshare mount namespace");
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("private mounts");
  if (mount("tmpfs", root.c_str(), "tmpfs", 0, "mode=0755") != 0) fail("tmpfs");
  bind_host_into(root);
  if (mkdir((root + "/proc").c_str(), 0555) != 0) fail("mkdir proc");
  if (app_id != "-") write_flatpak_info(root, app_id);
  if (chroot(root.c_str()) != 0) fail("chroot");
  if (chdir("/") != 0) fail("chdir");
  if (mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
    fail("mount proc");
  }
  const pid_t app = start_child([&] {
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execvp(program[0], program);
    fail("exec");
    return 127;
  });
  return wait_forwarding(app);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: dirudo_test_sandbox ROOT_DIRECTORY APP_ID|- PROGRAM [ARGUMENTS...]\n");
    return 2;
  }
  const std::string root = argv[1];
  const std::string app_id = argv[2];
  // Signals wait until the child that they go to is known.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  if (unshare(CLONE_NEWPID) != 0) fail("unshare PID namespace");
  const pid_t init = start_child([&] { return sandbox_init(root, app_id, argv + 3); });
  return wait_forwarding(init);
}
