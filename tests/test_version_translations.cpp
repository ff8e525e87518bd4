// This exe carries a version resource with two translations (version_two_translations.rc).
#include "settings/RunAtStartup.h"

#include <gtest/gtest.h>

TEST(ProductVersionTranslations, OnlyTheFirstTranslationIsUsed)
{
    EXPECT_EQ(GetProductVersion(), L"7.7.7.7");
}
