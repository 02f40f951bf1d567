/*
 * Writes a shell script that picks its answer by its first two arguments; other commands are
 * logged, print nothing and succeed.
 */
#include "testing/fake_docker.h"

#include <sys/stat.h>

#include <fstream>

namespace nurlo::testing {

std::string writeFakeDocker(const std::string& folder) {
  std::string path = folder + "/docker";
  // The raw string leaves \t, \n and %% for the shell's printf to turn into a tab, a line end and
  // a single percent sign.
  std::ofstream(path) << R"(#!/bin/sh
here=$(dirname "$0")
echo "$@" >> "$here/args.log"
case "$1 $2" in
  "system df") printf 'Images\t2.3GB (45%%)\nLocal Volumes\t512kB\nBuild Cache\t0B\nbad\n' ;;
  "system prune")
    if [ -f "$here/fail" ]; then
      echo "Cannot connect to the Docker daemon. Is it running?" >&2
      echo "second line" >&2
      exit 1
    fi
    echo "Total reclaimed space: 2.3GB" ;;
esac
)";
  ::chmod(path.c_str(), 0755);
  return path;
}

}  // namespace nurlo::testing
