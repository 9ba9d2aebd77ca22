#pragma once
// Users and groups as messages name them: by name where the user database
// lists them, always with the number the kernel goes by.

#include <string>

// "name (uid N)", or "uid N" where the database does not list it.
std::string DescribeOwner(unsigned uid);
// "name (gid N)", or "gid N".
std::string DescribeGroup(unsigned gid);
