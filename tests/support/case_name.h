#pragma once

#include <gtest/gtest.h>

#include <string>

// Names the cases of a parameterised test after their `name` member.
struct CaseName {
  template <typename Param>
  std::string operator()(const ::testing::TestParamInfo<Param>& param) const {
    return param.param.name;
  }
};
