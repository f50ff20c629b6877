#pragma once

// The platform's roles are the Unix groups platadmn, platoper and platsvc; root holds all three.
// Each check gives 0 when the user holds the role, else -1. Any thread may ask.

extern "C" {
int checkPlatAdminPermissions(long uid);
int checkPlatOperPermissions(long uid);
int checkPlatServicePermissions(long uid);
}
