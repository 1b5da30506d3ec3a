#pragma once
// Value types of the git layer used by the members in GitRepositoryHistory.inc.
