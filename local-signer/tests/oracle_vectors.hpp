#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

// Reference vectors written by testing/oracle/generate_vectors.mjs from independent JavaScript
// implementations (ethers, viem, siwe).
inline nlohmann::json load_oracle_vectors(const std::string& name) {
    std::ifstream in(std::string(ZARVO_SOURCE_DIR) + "/testing/oracle/vectors/" + name);
    EXPECT_TRUE(in.good()) << "missing vector file " << name;
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    return nlohmann::json::parse(text);
}
