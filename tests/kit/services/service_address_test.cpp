#include "TessalineKit/services/service_address.h"

#include <gtest/gtest.h>

using tessa::serviceAddress;

TEST(ServiceAddress, EnvironmentOverridesOnlyWithAWebAddress) {
    qunsetenv("TESSALINE_EXAMPLE_URL");
    EXPECT_EQ(serviceAddress("EXAMPLE", "https://api.example.test/v1").toString(), "https://api.example.test/v1");
    qputenv("TESSALINE_EXAMPLE_URL", "http://127.0.0.1:8080/base");
    EXPECT_EQ(serviceAddress("EXAMPLE", "https://api.example.test/v1").toString(), "http://127.0.0.1:8080/base");
    for (const char *bad : {"file:///etc/passwd", "not an address", "http://"}) {
        qputenv("TESSALINE_EXAMPLE_URL", bad);
        EXPECT_EQ(serviceAddress("EXAMPLE", "https://api.example.test/v1").toString(), "https://api.example.test/v1")
            << bad;
    }
    qunsetenv("TESSALINE_EXAMPLE_URL");
}
