// Stands for a public header of the client API.
#pragma once
