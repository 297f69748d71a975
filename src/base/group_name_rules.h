// The names a news server will not carry out a newgroup for, though they
// pass the name syntax (base/newsgroup_name): the pseudo-groups and
// hierarchies servers keep for themselves or for examples (control, junk,
// poster, to, example), the components some servers read as wildcards or
// reserve (all, ctl), capital letters, and more than ten components. A
// newgroup or a checkgroups line for such a name is taken by the server and
// silently not carried out, so tavorin refuses it first.
#pragma once

#include <string>
#include <string_view>

enum class GroupUse {
  kCreate,  // newgroup, a checkgroups line: every rule
  kRemove,  // rmgroup: the server's own groups and hierarchies only; a group
            // made by hand under a name no newgroup makes may still be removed
};

// The rule `name` (a newsgroup name) breaks for `use`, in words ("control.*
// is reserved for the server's control messages"), or empty text.
std::string GroupNameRuleFault(std::string_view name, GroupUse use);
