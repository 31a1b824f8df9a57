test("the test environment has a document", () => {
  expect(document.createElement("div").tagName).toBe("DIV");
});
