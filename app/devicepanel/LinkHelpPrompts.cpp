/*
 * Defines the step-to-prompt map; the header's extern declaration has to be seen first, since a
 * const object at namespace scope would otherwise be visible in this source alone.
 */
#include "app/devicepanel/LinkHelpPrompts.h"

const QMap<int, QString> linkHelpPrompts = {
    {0, QStringLiteral("Click the \"Find All Units\" button to get devices list")},
    {1, QStringLiteral("Select a hydrophone from the Device list below")},
    {2, QStringLiteral(
            "Click the \"Add\" button (or double click left mouse button) then click \"Connect and Apply\"")},
    {3, QStringLiteral(
            "Add multiple hydrophones to the Connection Table. Arrange the hydrophones in the desired list "
            "order then click \"Connect and Apply\"")},
};
