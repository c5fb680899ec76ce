// A header of net's testing face: tests may include it, libraries may not.
#pragma once
