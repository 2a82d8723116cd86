// A program that a test or a benchmark runs as its child, owned from its start
// to its reaping: started with fork and exec (everything the child needs is
// made before the fork, so that it runs no more than a few system calls before
// exec, safe in a threaded test), its output read from pipes as it comes, a
// signal to stop it, and at the end of the scope a child still running killed
// and reaped, so that no test leaves a child or a zombie behind. The pipes and
// every descriptor made here are close-on-exec: no other child holds them.
//
//   tavtest::Child peer({TAVPEER_PATH, "serve"}, {.out = Output::pipe, .err = Output::merge});
//   peer.wait_line("ready queue=");
//   EXPECT_EQ(peer.stop(), 0);
//
// The process is addressed through a pidfd: a child that someone else reaped
// (a wait on its pid) is never mistaken for another process with its number.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace tavtest {

// Where one of the child's standard output and error goes.
enum class Output {
    inherit,  // this process's own
    null,     // /dev/null
    pipe,     // a pipe this process reads: output() or errors()
    file,     // the file named in the options, made empty first
    append,   // the end of that file
    merge,    // for the error only: where the output goes
};

struct ChildOptions {
    // The file to run, when it is not argv[0] (which the program then sees
    // as its name).
    std::string program = {};
    Output out = Output::inherit;
    Output err = Output::inherit;
    std::string out_file = {}, err_file = {};  // for file and append
    // When not 0, the size of the output pipe (F_SETPIPE_SZ, a page at
    // least): a child that writes more than that before it is read waits.
    int pipe_bytes = 0;
    // NAME=value entries put into the child's environment, replacing any of
    // the same name.
    std::vector<std::string> env = {};
    // When not 0, the child runs as this user (its real, effective and saved
    // user id; group and groups stay).
    uid_t uid = 0;
};

class Child {
public:
    // Starts the program (options.program, or argv[0]; searched in PATH when
    // it has no slash) with argv and the signal mask empty; throws std::runtime_error when no child could be made. A
    // program that cannot be run ends the child with status 127.
    explicit Child(const std::vector<std::string> &argv, const ChildOptions &options = {});
    // A child still running is killed (SIGKILL) and reaped.
    ~Child();
    Child(Child &&other) noexcept;
    Child &operator=(Child &&other) noexcept;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;

    pid_t pid() const { return pid_; }

    // What came from the output pipe so far (with the error when merged),
    // and from the error pipe.
    const std::string &output() const { return out_.text; }
    const std::string &errors() const { return err_.text; }
    // Waits up to timeout_ms (-1: no limit) for more from the pipes and
    // takes one piece; false when none came in time or every pipe has ended.
    bool read_some(int timeout_ms = -1);
    // Reads until done(output()) holds; false when the pipes end or
    // timeout_ms pass first (done having been asked once more).
    bool wait_output(const std::function<bool(const std::string &)> &done, int timeout_ms = 10000);
    // Reads until every pipe has ended; false when timeout_ms pass first.
    bool read_to_end(int timeout_ms = -1);

    // The output as lines. wait_line returns the first line (of those it has
    // not returned or passed yet) that contains text; "" when the output
    // ends or timeout_ms pass first. wait_seen reads lines until done holds
    // for all lines seen so far (those wait_line passed included), false when
    // the output ends or timeout_ms pass first. seen() holds those lines.
    std::string wait_line(const std::string &text, int timeout_ms = 10000);
    bool wait_seen(const std::function<bool(const std::string &)> &done, int timeout_ms = 10000);
    const std::string &seen() const { return seen_; }

    // Sends the signal; false when the child is no more (reaped).
    bool signal(int number);
    // Whether the child has ended, without waiting; an ended child is reaped.
    bool ended();
    // The exit status, or 128 + the signal that ended it; -1 while it runs,
    // -2 when someone else reaped it.
    int status() const { return status_; }
    // Waits up to timeout_ms (-1: no limit) for the end, reading the pipes
    // meanwhile so that a child that writes is not held up, and takes what is
    // left in them: status(), or -1 when it still runs.
    int wait_exit(int timeout_ms = -1);
    // Sends number, waits up to timeout_ms (-1: no limit) for the end
    // (reading the pipes), kills the child when it has not ended by then, and
    // takes what is left in the pipes: status().
    int stop(int number = SIGTERM, int timeout_ms = -1);

private:
    struct Pipe {
        int fd = -1;
        std::string text;
    };
    // Polls the pipes (and the pidfd when with_exit) until deadline_ms (a
    // steady clock reading, or -1) and takes one piece of what came; false
    // when nothing came (or every pipe has ended and !with_exit).
    bool pump(long long deadline_ms, bool with_exit);
    bool reap(bool wait);
    // Takes what the pipes hold now, without waiting.
    void take_rest();
    void release();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    int status_ = -1;
    Pipe out_, err_;
    std::string seen_;
    std::size_t line_at_ = 0;  // where the lines not yet seen start in output()
};

// Waits up to timeout_ms (-1: no limit) for the end of pid, a child of this
// process (or an orphan it reaps as a subreaper), and reaps it: its exit
// status or 128 + signal; -1 when it still ran (it is then killed and
// reaped), -2 when it is no child to wait for.
int wait_child(pid_t pid, int timeout_ms);

}  // namespace tavtest
