// One NETWORK.DEF lookup end to end: locate the file (ETC), open it, read it
// from the top, close it. A run makes about fifteen of them.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "config/site_definition.h"

namespace {

class SiteFile {
 public:
  SiteFile() {
    char dir[] = "/tmp/tavorin-bench-XXXXXX";
    root_ = mkdtemp(dir);
    mkdir((root_ + "/ETC").c_str(), 0777);
    std::ofstream(root_ + "/ETC/NETWORK.DEF", std::ios::binary)
        << "#names and directories of this site\r\n"
           "define     Hostname          gw\r\n"
           "define     Domainname        example.jp\r\n"
           "directory  SpoolDir          \\spool\r\n"
           "directory  site.newsDir      \\news\r\n"
           "directory  site.libDir       \\news\\lib\r\n"
           "file       tavorin.IDlist    \\news\\lib\\tavorin.lst\r\n";
    setenv("TAVORIN_ROOT", root_.c_str(), 1);
    setenv("ETC", "\\ETC", 1);
  }
  ~SiteFile() {
    unlink((root_ + "/ETC/NETWORK.DEF").c_str());
    rmdir((root_ + "/ETC").c_str());
    rmdir(root_.c_str());
  }

 private:
  std::string root_;
};

// The first entry and a name that is not there (the whole file is read).
void BM_LookupSiteEntry(benchmark::State& state, const char* kind, const char* name) {
  static SiteFile file;
  const ShortText k = ShortText::Truncating(kind), n = ShortText::Truncating(name);
  for (auto _ : state) {
    SiteDefinitionProblem problem;
    ShortText value = LookupSiteEntry(k, n, &problem);
    benchmark::DoNotOptimize(value);
  }
}

BENCHMARK_CAPTURE(BM_LookupSiteEntry, first_entry, "define", "Hostname")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_LookupSiteEntry, missing, "define", "Miravone.newsUser")->Unit(benchmark::kMicrosecond);

}  // namespace
