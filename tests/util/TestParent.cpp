// Starts a program with the start-and-wait routine and waits for it, for the tests that kill this parent.
//   test-parent PROGRAM ARGUMENTS
#include "util/Utils.h"

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 3;
    return Utils::ExecAndWait(QString::fromLocal8Bit(argv[1]), QString::fromLocal8Bit(argv[2]), true, 0);
}
