// A small program for the start-and-wait tests.
//   test-child exit N            ends with exit code N
//   test-child sleep MS          sleeps, then ends with 0
//   test-child args FILE ARGS... writes each ARG on its own line (UTF-8) to FILE
//   test-child stdio FILE        writes whether stdin, stdout and stderr are open to FILE
//   test-child pid FILE MS       writes its process id to FILE, then sleeps
//   test-child stderr TEXT       writes TEXT on standard error, then ends with 1
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "exit") == 0)
        return std::atoi(argv[2]);
    if (argc >= 3 && std::strcmp(argv[1], "sleep") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "args") == 0) {
        FILE* f = std::fopen(argv[2], "wb");
        if (!f)
            return 2;
        for (int i = 3; i < argc; ++i)
            std::fprintf(f, "%s\n", argv[i]);
        std::fclose(f);
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "stdio") == 0) {
        FILE* f = std::fopen(argv[2], "wb");
        if (!f)
            return 2;
        char c;
        const bool inputEmpty = read(STDIN_FILENO, &c, 1) == 0;
        const bool outputWritable = write(STDOUT_FILENO, "x", 1) == 1;
        std::fprintf(f, "stdin-empty=%d stdout-writable=%d\n", inputEmpty ? 1 : 0, outputWritable ? 1 : 0);
        std::fclose(f);
        return 0;
    }
    if (argc >= 4 && std::strcmp(argv[1], "pid") == 0) {
        FILE* f = std::fopen(argv[2], "wb");
        if (!f)
            return 2;
        std::fprintf(f, "%d\n", static_cast<int>(getpid()));
        std::fclose(f);
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[3])));
        return 0;
    }
    if (argc >= 3 && std::strcmp(argv[1], "stderr") == 0) {
        std::fprintf(stderr, "%s\n", argv[2]);
        return 1;
    }
    return 3;
}
