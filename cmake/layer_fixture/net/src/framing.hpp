// Stands for a transport-internal header.
#pragma once
