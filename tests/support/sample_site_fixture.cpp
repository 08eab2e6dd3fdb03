/*
 * Registers a gtest global environment that starts the program's single sample site before the
 * first test, with a log kept, a 300 ms stall and the fixed clock, and points the four host
 * variables at its host and port. After the last test it waits for HTTP workers, then destroys the
 * site, so Site() is usable only between those two points.
 */
#include "support/sample_site_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "search/exchange.h"

namespace vellora::testing {

namespace {

std::unique_ptr<sample_site::SampleSite> g_site;

class SiteEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    sample_site::SiteOptions options;
    options.keep_log = true;
    options.stall = std::chrono::milliseconds(300);
    options.now = [] { return kSiteNow; };
    g_site = std::make_unique<sample_site::SampleSite>(options);
    const auto error = g_site->Start();
    ASSERT_FALSE(error) << *error;
    for (const char* name : {"VELLORA_SEARCH_HOST", "VELLORA_BOOKING_HOST", "VELLORA_HOME_HOST",
                             "VELLORA_COUNTER_HOST"}) {
      setenv(name, g_site->HostPort().c_str(), 1);
    }
  }
  void TearDown() override {
    // Workers of cancelled exchanges let go of their buffers before the site goes.
    WaitForHttpWorkers(std::chrono::seconds(10));
    g_site.reset();
  }
};

// Registration runs during static initialization, before any test runs.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new SiteEnvironment);

}  // namespace

sample_site::SampleSite& Site() { return *g_site; }

}  // namespace vellora::testing
