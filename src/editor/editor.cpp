namespace tarvo::editor {}
