// A header of a concern folder above the ground.
#pragma once
