#include "ui/TfmMain.h"

#include <gtest/gtest.h>

TEST(TfmMain, HasItsCaption)
{
    TfmMain window;
    EXPECT_EQ(window.windowTitle(), "Kalpenor");
}
