// The parts of parsed URLs and parsing with a base.
#include <gtest/gtest.h>

#include "url/url.hpp"

namespace {

using scrap::url::parse;

TEST(UrlApi, FailureHasAMessage) {
  EXPECT_FALSE(scrap::url::describe(scrap::url::Failure::idnaUnavailable).empty());
}

}  // namespace
