// Started by the install test with an environment of its choosing, which the tools this process
// starts are given: installs the update archive in the file $1 over the bundle $2, as the wallet
// does, and writes "installed" or the failure's code.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "updater/bundle_install.hpp"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string archive{std::istreambuf_iterator<char>(in), {}};
    const auto installed = updater::install_archive(
        {reinterpret_cast<const std::uint8_t*>(archive.data()), archive.size()}, argv[2], "zarvo",
        [] {});
    const std::string out = installed ? "installed" : std::string(installed.error());
    return std::fwrite(out.data(), 1, out.size(), stdout) == out.size() ? 0 : 3;
}
