// The exceptions' codes and diagnostic texts.
#include "model/exceptions.h"

#include <string>

#include <gtest/gtest.h>

// Checks the codes and texts that callers get, both on the concrete types and through the base
// class, where GetMessage has to dispatch to the override.
TEST(ExceptionsTest, MemoryExceptionNamesTheMemoryError) {
    // Binding the temporary to a const reference keeps it alive to the end of the test.
    const TReconException& e = TMemoryException();
    EXPECT_STREQ(e.GetMessage(), "$$$ Talmo Memory Error");
}

TEST(ExceptionsTest, NumericsMessagesFollowTheCode) {
    struct Case {
        int code;
        const char* message;
    };
    const Case cases[] = {{0, "$$$ Too many iterations"},
                          {1, "$$$ Singular matrix in LU decomp"},
                          {2, nullptr},
                          {-1, nullptr}};
    for (const Case& c : cases) {
        const TNumericsException e(c.code);
        EXPECT_EQ(e.GetCode(), c.code);
        // Codes without a text, on either side of the known range, must give null rather than an
        // empty string.
        if (c.message == nullptr) {
            EXPECT_EQ(e.GetMessage(), nullptr) << "code " << c.code;
        } else {
            EXPECT_STREQ(e.GetMessage(), c.message) << "code " << c.code;
        }
    }
}

TEST(ExceptionsTest, ThrownByValueCaughtThroughTheBase) {
    try {
        throw TNumericsException(TNumericsException::kSingularMatrix);
    } catch (const TReconException& e) {
        EXPECT_EQ(std::string(e.GetMessage()), "$$$ Singular matrix in LU decomp");
        return;
    }
    // Reached only if the throw did not happen, since the handler returns.
    FAIL() << "not caught";
}
