namespace tarvo::cli {}
