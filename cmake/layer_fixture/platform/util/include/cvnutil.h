// Stands for a public header of the utility layer.
#pragma once
